#ifndef KA_PROTOCOL_H
#define KA_PROTOCOL_H

// Ports, message types and action codes of the three channels that join a
// control program, the logger `gather` and the console `user`. Every program
// of the system takes its codes from here, so the ends of a channel cannot
// drift apart. All three channels run over the loopback address.
//
//   port 5100  control program listens, user connects:  command lines
//   port 5200  gather listens, user connects:           the exit action
//   port 5300  control program listens, gather connects: recordings
//   port 5400  armview's live view (a web page; no channel of the three)
//
// These are the defaults: KA_PORT_BASE moves all four together (KaPortPlan
// gives the ports of a base, and every program takes its ports from it).
//
// Start-up: the control program listens on 5100 and 5300 and gather on 5200
// before user starts; every listener accepts once, every connector connects
// once and does not retry.

#define KA_PROTOCOL_HOST "localhost"

enum KaProtocolPort {
  KA_PORT_COMMAND = 5100,  // command channel
  KA_PORT_CONSOLE = 5200,  // console channel of the logger
  KA_PORT_GATHER = 5300,   // gather channel
  KA_PORT_VIEW = 5400      // armview's live view
};

enum KaProtocolLimit {
  KA_MSG_CAPACITY = 1020,        // payload capacity of every reader and writer
  KA_COMMAND_LINE_MAX = 255,     // characters of one command line
  KA_GATHER_SAMPLE_FLOATS = 13,  // floats in one sample
  KA_GATHER_FILENAME_MAX = 256   // bytes of an output file name, terminator included
};

enum KaProtocolType {
  // command channel, user -> control program: the characters of one line,
  // no terminator
  KA_MSG_COMMAND_LINE = 2,
  // console channel, user -> gather: int32 action
  KA_MSG_CONSOLE_ACTION = 0,
  // gather channel, both ways: int32 action, then the action's arguments
  KA_MSG_GATHER_ACTION = 0,
  // gather channel: control program -> gather, one sample of
  // KA_GATHER_SAMPLE_FLOATS floats; gather -> control program, empty, the
  // request for the next sample
  KA_MSG_GATHER_SAMPLE = 3
};

enum KaProtocolAction {
  // console channel: the logger finishes (an open file is closed unsaved)
  KA_ACTION_EXIT = 3,
  // gather channel, control program -> gather: int32 number of samples, then
  // the output file name with its terminating zero byte
  KA_ACTION_GATHER_START = 4,
  // gather channel, gather -> control program: the recording has been saved
  KA_ACTION_GATHER_SAVED = 5
};

#endif
