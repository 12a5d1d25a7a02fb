#ifndef KA_EOM560_H
#define KA_EOM560_H

#include "matrix/KaMatrix3.h"
#include "matrix/KaMatrix6.h"
#include "matrix/KaVector3.h"
#include "matrix/KaVector6.h"

// Closed-form kinematics and dynamics of the PUMA 560 arm, written out term
// by term for this one arm.
//
// Joint k of the arm is element k-1 of every joint vector; angles in radians,
// rates in rad/s, lengths in metres, torques in N*m. At q = 0 the upper arm
// lies along the base x axis and the forearm points straight up.
//
// The module keeps one process-wide cache of the sines and cosines of the
// joint angles. eomInit(q) fills it; every other function reads only the
// cache (never an angle), so a caller that changes q calls eomInit first, and
// two results obtained between the same pair of eomInit calls describe the
// same configuration. The cache is not locked: one thread at a time. Before
// the first eomInit the cache is all zero.
//
// Every function is straight-line arithmetic: no trigonometry outside
// eomInit, no loop, no allocation. Every element of an output is written on
// every call. The names are exported undecorated.
extern "C" {

// Fills the cache from the joint angles q.
void eomInit(const KaVector6& q);

// Orientation R (columns: the wrist frame's x, y, z axes in the base frame)
// and position P of the wrist frame, whose origin is the wrist centre.
void eomGetWristFrame(KaMatrix3& R, KaVector3& P);

// Inverse kinematics: every set of joint angles whose wrist frame
// (eomGetWristFrame) is the orientation R and the position P: shoulder left
// or right, elbow up or down, wrist flipped or not, up to eight, into q[0 ..
// n-1]; returns n, 0 when P is out of the arm's reach (R is taken as the
// nearest rotation; it is not checked). Angles are in (-pi, pi]: a joint
// that turns more than a full turn (4, 6) may be at any of them plus 2 pi k.
// Where a family of solutions meets (the shoulder over its own axis, the
// elbow straight, the wrist with q5 = 0 or pi) the meeting solutions are the
// same, given once; with the wrist straight (q5 = 0 or pi) only q4 + q6 (or
// q4 - q6) is fixed, and q4 is taken as 0. Near such a pose the solutions
// stay finite and still give the frame back; a P that single precision
// puts a few units in its last place past the shoulder's or the elbow's
// singular surface (as eomGetWristFrame's may be) is taken as on it, not
// as out of reach. Neither reads nor changes the cache of eomInit;
// straight-line arithmetic in double precision, no allocation.
int eomInverseKinematics(const KaMatrix3& R, const KaVector3& P, KaVector6 q[8]);

// Jacobian of the wrist frame: rows 0-2 give the linear velocity of the wrist
// centre, rows 3-5 the angular velocity, both in base coordinates.
void eomGetJacobian(KaMatrix6& J);

// Time derivative of the Jacobian for the cached angles and the rates dq.
void eomGetJacobianDot(KaMatrix6& Jdot, const KaVector6& dq);

// Joint-space inertia matrix (kg*m^2 on the diagonal, motor inertia
// included); exactly symmetric.
void eomGetJSIM(KaMatrix6& M);

// Coriolis and centrifugal torques c = C(q, dq) dq (N*m) for the cached
// angles and the joint rates dq: the Christoffel symbols of eomGetJSIM's M,
// so that M ddq + c + G is the arm's joint torque (friction aside).
void eomGetCoriolis(KaVector6& c, const KaVector6& dq);

// Joint-space gravity vector: the torques (N*m) that hold the arm still.
void eomGetGravity(KaVector6& G);

// Task-space inertia Lambda = (J A^-1 J^T)^-1 from a Jacobian J and a
// joint-space inertia A (the results of eomGetJacobian and eomGetJSIM for the
// wrist). Reads neither the cache nor anything but J and A. Nothing is
// checked: at a singular J, or an A that is not positive definite, Lambda
// receives non-finite or meaningless values.
void eomGetOSIM(const KaMatrix6& J, const KaMatrix6& A, KaMatrix6& Lambda);
}

#endif
