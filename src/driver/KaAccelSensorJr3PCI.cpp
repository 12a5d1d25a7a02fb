/*
 * Serves acceleration readings from a force sensor driver opened on channel 1, which this object
 * owns. Readings, zeroing and diagnostics are passed straight through, so values and return codes
 * are exactly those of the force driver.
 */
#include "driver/KaAccelSensorJr3PCI.h"

#include "driver/KaForceSensorJr3PCI.h"

KaAccelSensorJr3PCI::KaAccelSensorJr3PCI()
    : KaAccelSensorJr3(6, 16), jr3_(new KaForceSensorJr3PCI(KaForceSensorJr3PCI::KA_JR3_PCI_CHANNEL_1)) {
  // Takes over the inner driver's state, so a board that failed to open shows up as a failure here
  // too.
  flag_ = jr3_->flag();
}

KaAccelSensorJr3PCI::~KaAccelSensorJr3PCI() = default;

int KaAccelSensorJr3PCI::values(float* v) { return jr3_->values(v); }

int KaAccelSensorJr3PCI::zero() { return jr3_->zero(); }

int KaAccelSensorJr3PCI::value(int channel, float& out) { return jr3_->value(channel, out); }

KaJr3Reading KaAccelSensorJr3PCI::getAccel(int filter) { return jr3_->getForces(filter); }

KaJr3Reading KaAccelSensorJr3PCI::getDerivativeAccel(int filter) { return jr3_->getDerivativeForces(filter); }

unsigned short KaAccelSensorJr3PCI::getRateDivisor() { return jr3_->getRateDivisor(); }

void KaAccelSensorJr3PCI::setRateDivisor(unsigned int divisor) { jr3_->setRateDivisor(divisor); }

unsigned short KaAccelSensorJr3PCI::getErrorCount() { return jr3_->getErrorCount(); }

unsigned short KaAccelSensorJr3PCI::getSaturationWarning() { return jr3_->getSaturationWarning(); }

unsigned short KaAccelSensorJr3PCI::getErrorMessages() { return jr3_->getErrorMessages(); }
