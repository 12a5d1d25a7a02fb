#ifndef IN_PROCESS_RECORDER_H
#define IN_PROCESS_RECORDER_H

// Records rows of a control program into a MAT-file inside the program
// itself, with the class library's buffered writer (utility/KaMatlab.h):
// the other way to record, beside asking the logger `gather`.
//
// The servo thread only asks for a recording (begin) and hands over one row
// per tick (add), which copies the row into blocks reserved beforehand.
// Creating the file, reserving the blocks and writing the file at the end
// happen on a helper thread of ordinary priority, so the tick never waits
// on the disk or takes a page fault. Messages are printed from the helper
// thread. Build the recorder before InitManipulator, so that its thread
// does not inherit the servo thread's real-time priority.

#include <pthread.h>
#include <sched.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "runtime/arm3.h"
#include "utility/KaMatlab.h"

class InProcessRecorder {
public:
  static const int kColumns = 7;  // holdAndMove's rows
  static const int kMaxColumns = 32;

  // Rows of `columns` floats (1 .. kMaxColumns); messages begin with
  // "program: ".
  explicit InProcessRecorder(const char* program = "holdAndMove", int columns = kColumns)
      : program_(program),
        columns_(columns < 1             ? 1
                 : columns > kMaxColumns ? kMaxColumns
                                         : columns),
        helper_([this] { run(); }) {}
  // A recording under way is written with the rows it has.
  ~InProcessRecorder() {
    quit_ = true;
    helper_.join();
  }

  // Servo thread: a recording of `rows` rows into file. 1 when taken; 0 when
  // a recording is already under way or the name is too long.
  int begin(int rows, const char* file) {
    if (state_.load() != IDLE || rows < 1 || strlen(file) >= sizeof(file_)) return 0;
    strcpy(file_, file);
    why_[0] = 0;
    written_.store(0);
    rows_ = rows;
    stored_ = 0;
    state_.store(OPENING);
    return 1;
  }

  int columns() const { return columns_; }

  // Servo thread: this tick's row (columns() floats), kept while a
  // recording collects.
  void add(const float* row) {
    if (state_.load() != COLLECTING) return;
    writer_.save(row, columns_);
    if (++stored_ == rows_) state_.store(WRITING);
  }

  // Makes this recorder the one the runtime's stop handler finishes when the
  // run stops without the program's asking (Ctrl-C, an overrun, a stall):
  // a recording under way is then saved as partial. For a recorder that
  // lives to the program's end (a static one); one per program.
  void finishWhenTheRunStops() {
    stopping() = this;
    SetStopHandler(onRunStopped);
  }

  // Servo thread, once the run has stopped (why: the runtime's reason):
  // writes a recording under way with the rows it has, saying why it is
  // partial, and returns once the file is written or given up. No
  // temporary file is left behind.
  void finish(const char* why) {
    int sinceWritten = 0;
    for (int waited = 0; waited < kFinishWaitMs; waited += 10) {
      int state = state_.load();
      if (state == IDLE) return;
      // The file is done; its message gets a moment, but a standard output
      // nobody reads does not keep the program.
      if (written_.load() && (sinceWritten += 10) > kMessageWaitMs) return;
      if (state == COLLECTING) {
        // The helper reads it only once it sees WRITING.
        snprintf(why_, sizeof(why_), "%s", why ? why : "");
        state_.compare_exchange_strong(state, WRITING);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

private:
  static InProcessRecorder*& stopping() {
    static InProcessRecorder* recorder = nullptr;
    return recorder;
  }
  static void onRunStopped(const char* why) {
    if (stopping()) stopping()->finish(why);
  }

  enum State { IDLE, OPENING, COLLECTING, WRITING };

  void run() {
    struct sched_param ordinary = {0};
    pthread_setschedparam(pthread_self(), SCHED_OTHER, &ordinary);
    for (;;) {
      const int state = state_.load();
      if (state == OPENING) {
        if (writer_.start(file_, "A", KaMatlab::KA_MATLAB_FLOAT) && writer_.reserve(rows_, columns_)) {
          printf("%s: recording %d rows into <%s> in this program\n", program_, rows_, file_);
          state_.store(COLLECTING);
        } else {
          writer_.end();
          printf("%s: no recording: <%s> cannot be written\n", program_, file_);
          state_.store(IDLE);
        }
      } else if (state == WRITING || (quit_ && state == COLLECTING)) {
        const int rows = writer_.rows();
        const int saved = writer_.end();
        written_.store(1);
        if (saved)
          printf("%s: %s%d rows saved in <%s>%s%s\n", program_, rows < rows_ ? "partial recording: " : "",
                 rows, file_, why_[0] ? "; the run stopped: " : "", why_);
        else
          printf("%s: error: recording NOT saved in <%s> (see above)\n", program_, file_);
        fflush(stdout);
        state_.store(IDLE);
      } else if (quit_) {
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  static const int kFinishWaitMs = 30000;  // the longest finish() waits for the file
  static const int kMessageWaitMs = 500;   // and then for the message saying so

  const char* program_;
  const int columns_;
  std::atomic<int> state_{IDLE};
  std::atomic<bool> quit_{false};
  std::atomic<int> written_{0};  // the file of the recording under way is written or given up
  char file_[256] = {0};
  char why_[96] = {0};  // why the run stopped, once it has
  int rows_ = 0;
  int stored_ = 0;  // servo thread only
  KaMatlab writer_;
  std::thread helper_;  // last: it starts once everything above exists
};

#endif
