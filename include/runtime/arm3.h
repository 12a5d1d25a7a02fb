#ifndef KA_ARM3_H
#define KA_ARM3_H

// The servo runtime libarm3: what a control program calls to run the PUMA 560
// at a fixed rate.
//
//   InitManipulator(rate);
//   for (;;) {
//     GetPos(q); GetVel(dq);         // positions first, then velocities
//     ... compute t ...
//     SetTorque(t);
//     WaitNextTick();                // once per tick
//   }
//   ShutDown();
//
// The arm is presented as a three-joint arm. Element 0, 1, 2 of a joint
// array is arm joint 2, 3, 5; element 1 of a position is joint 3 less pi/2.
// The runtime holds joints 1, 4 and 6 at 0 with PD torques of its own
// (SetTorque); the functions ending in All reach those joints too: their
// second array is joints 1, 4, 6, unmapped. Units: radians, rad/s, N*m.
// Arrays belong to the caller and are never kept. Sensor arrays hold six
// floats (Fx, Fy, Fz, Mx, My, Mz, or the six accelerations).
//
// InitManipulator builds the arm interface and, when the arm itself cannot
// be driven (no I/O privilege, its board adapter not built, no board found),
// says which and ends the program with status 1 before any port is written
// for power or torque. A force sensor or accelerometer that did not start
// is said once and the program runs without it: GetForceSensor() or
// GetAccelSensor() is 0 and that sensor's functions return 0. It then listens on port
// 5100 (command lines from the console `user`) and 5300 (recordings for the
// logger `gather`), blocks until both have connected, then starts the servo
// timer and powers the arm on. WaitNextTick serves the logger, then waits
// for the next tick; a tick missed ("servo rate too fast!: +N ticks") shuts
// the runtime down.
//
// Lifecycle: before InitManipulator and after ShutDown every function is
// harmless: the sensor functions return 0, the reads leave their arrays
// untouched, the writes and ShutDown do nothing, and WaitNextTick only sleeps
// for one servo period so that a loop that goes on calling it keeps its pace.
// A run that stops without the program asking (an overrun, a stall, a torque
// that is not a number, a stop signal the program's own handler survived)
// leaves the arm unpowered with zero torque, every call harmless as above,
// and ends the program (status 1, with a line saying why) at its next
// WaitNextTick. InitManipulator may be called again after a shutdown.
//
// Safety. Every way the program can end or fail leaves zero torque commanded
// and the arm powered off:
//   - SIGINT and SIGTERM (unless ignored when the run started), and SIGHUP,
//     SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM and the other signals whose
//     default action ends a process (while left at that default), stop the
//     program at its next WaitNextTick: the runtime shuts down, then the
//     signal takes its course with the program's own disposition. A signal
//     the program ignores, or handles itself, is left to it.
//   - A failed assertion or a fault (SIGABRT, SIGSEGV, SIGBUS, SIGFPE,
//     SIGILL, SIGTRAP, SIGSYS), a stack overflow included, has the arm made
//     safe by port writes prepared at InitManipulator, on an alternate stack.
//   - A program that returns from main without ShutDown is shut down at exit.
//   - Stall watchdog: when no tick completes within a limit, a monitor
//     thread takes the torque off and powers the arm down, says so, and the
//     runtime never writes a torque again in this run. The limit is 10 ms,
//     at least three periods and at most 20 ms (or two periods when those
//     are longer); the environment variable KA_SERVO_WATCHDOG_MS sets it in
//     whole milliseconds (1 to 3600000, at least two periods). A stop signal
//     that a stuck program cannot act on takes its course from the monitor.
//   - SetTorque and SetTorqueAll treat a torque that is not a finite number
//     as a fault: the arm is stopped as by the watchdog, with a message.
//   - Every torque written to the arm is held within its joint's ceiling:
//     the board's full scale, lowered per joint by KA_TORQUE_LIMITS
//     (t1,...,t6 in N m; refused with status 2 at InitManipulator when
//     malformed or above full scale). A held torque is no stop: it is
//     flagged in the telemetry ring and said at most once a second.
//     GetCommandedTorque gives what the arm got.
//   - SIGXFSZ is no stop signal: InitManipulator ignores it (when at its
//     default) for the rest of the program, so a write past the file-size
//     limit fails with EFBIG and the writer reports it. The telemetry ring
//     that cannot be made that way is said at InitManipulator and the run
//     goes on without it.
// A companion program that goes away never stops the loop: its channel
// simply delivers nothing more.
//
// Texts go to standard output from a thread of the runtime, never from the
// tick: a standard output nobody reads never holds up the servo loop (texts
// that do not fit the runtime's queue are dropped and counted). Call the API
// from the servo thread only. Nothing called per tick allocates.
//
// The names are exported undecorated (C linkage), like the PUMA 560 model's.
extern "C" {

// Initialisation and the servo tick.
void InitManipulator(int servoRate);  // ticks per second, positive
void ShutDown(void);
void WaitNextTick(void);
float GetTime(void);      // seconds since the servo timer was made; 0 when none
void EncoderReset(void);  // the current pose becomes the encoders' zero

// Joints.
void GetPos(float q[3]);
void GetPosAll(float q[3], float r[3]);
void GetVel(float dq[3]);  // uses the positions of the last GetPos
void GetVelAll(float dq[3], float dr[3]);
void SetTorque(const float t[3]);                       // joints 1, 4, 6 held by the runtime
void SetTorqueAll(const float t[3], const float u[3]);  // all six as given
// The torques last written to the arm (N m), in SetTorqueAll's order: t for
// joints 2, 3, 5, u (may be null) for joints 1, 4, 6. What the program
// asked, with the runtime's hold of joints 1, 4, 6 after SetTorque, each
// held to its joint's ceiling; zero before the first write, after a stop and
// without a run. For recordings of what the arm got.
void GetCommandedTorque(float t[3], float u[3]);

// Gripper: 0 opens it, anything else closes it.
void Gripper(int close);

// Sensors: 1 (or non-zero for the queries) on success, 0 when there is no
// such sensor, it failed, or the runtime is not running; a failed read
// leaves the array untouched.
int GetForceSensor(void);
int GetForce(float f[6]);
int ZeroForce(void);
int GetAccelSensor(void);
int GetAccel(float a[6]);
int ZeroAccel(void);

// Command channel: the next command line from the console, if one has come.
// Stores at most length - 1 characters and a terminating zero (length is
// taken as at most 1020); returns the characters stored, 0 when there was
// no line. A length below 1 stores nothing and returns 0.
int RecvUserMessage(char* buffer, int length);

// The longest recording, in seconds: the runtime keeps this much of the
// samples of a recording (servo rate x KA_GATHER_MAX_SECONDS samples).
enum { KA_GATHER_MAX_SECONDS = 90 };

// Gather channel. GatherStart announces a recording of seconds (1..90) x
// servo rate samples into the file `name` (as the logger sees the path).
// SetGatherMessage offers this tick's sample: time, then three and three
// values; returns 1 while a recording collects samples, 0 otherwise. Every
// sample offered is kept, in order, and the logger gets them oldest first,
// one per request; a logger that fell behind catches up a few a tick.
void GatherStart(int seconds, const char* name);
int SetGatherMessage(float time, const float first[3], const float second[3]);

// The program's own signals, published with every tick in the telemetry
// ring (desired angles, errors, a controller state) for recorders and the
// live view. SetUserSignals stores up to 8 values that the following ticks
// carry until replaced; it returns the count stored (at most 8), 0 before
// InitManipulator or without a ring. NameUserSignals names them once,
// comma-separated ("qd2,qd3,qd5"; letters, digits and '_', not starting
// with a digit, at most 23 characters each); 1 when taken, the names
// applying from the next tick, 0 when refused. Both only store into the
// ring: no system call, no allocation, no lock.
int SetUserSignals(const float* values, int count);
int NameUserSignals(const char* names);

// Being told that the run stopped without the program asking: after an
// overrun, a stall, a torque that is not a number or a stop signal, the
// runtime calls handler(reason) once, on the servo thread, outside any
// signal handler, from the WaitNextTick that finds the stop,
// with the arm already safe and the runtime shut down, before the program
// ends. reason is a short text ("overrun (+2 ticks)", "stall", "torque not
// a number", "signal 15"), valid during the call. The handler may only save
// what the program holds (an in-process recording) and print; it must not
// call the runtime. Not called for a ShutDown the program makes itself, nor
// when a fault (SIGSEGV, an abort, ...) ends the program, nor for a stop
// signal that comes while the servo thread is stuck (the stall watchdog
// ends the program then). Call it before or after InitManipulator; null
// removes the handler.
void SetStopHandler(void (*handler)(const char* reason));

// Printing from the servo loop without ever waiting for standard output:
// formats like printf into the runtime's queue of texts (the text cut at
// 1099 characters) and returns; a thread of the runtime writes the texts to
// standard output in the order they were given, with the runtime's own. A
// standard output that does not take them (a full pipe, a stopped
// terminal) holds up only that thread: texts that no longer fit the queue
// are dropped, and how many is said once the output takes texts again.
// Allocates nothing, makes no system call. Before InitManipulator and after
// the run it prints at once. Use it for everything the program prints
// while the arm is under control.
void ServoPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
}

#endif
