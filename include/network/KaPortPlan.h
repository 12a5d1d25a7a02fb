#ifndef KA_PORT_PLAN_H
#define KA_PORT_PLAN_H

// The ports of one session, moved together by one base: KA_PORT_BASE in the
// environment of every program of the session (unset or empty: the fixed
// ports of KaProtocol.h).
//   command()  base        the control program's command channel (5100)
//   console()  base + 100  gather's console channel (5200)
//   gather()   base + 200  the control program's gather channel (5300)
//   view()     base + 300  armview's live view (5400)
// A base is a plain decimal number (digits only) that puts all four ports
// within 1024..65535; any other text is refused, and a program refuses to
// start (status 2) rather than guess at the ports of its session.
class KaPortPlan {
public:
  enum {
    kDefaultBase = 5100,
    kSpan = 300,  // the last port's distance from the base
    kLowest = 1024,
    kHighest = 65535
  };

  KaPortPlan();  // the default ports

  // The plan for a base given as text (null or empty: the default). 1 when
  // usable; 0 otherwise, plan left unchanged and a phrase naming the text
  // and what is wrong in why[0..whyBytes-1].
  static int fromText(const char* text, KaPortPlan* plan, char* why, int whyBytes);
  // The same for KA_PORT_BASE; the phrase starts with the variable's name.
  static int fromEnvironment(KaPortPlan* plan, char* why, int whyBytes);

  int base() const { return base_; }
  int command() const { return base_; }
  int console() const { return base_ + 100; }
  int gather() const { return base_ + 200; }
  int view() const { return base_ + kSpan; }

private:
  int base_;
};

#endif
