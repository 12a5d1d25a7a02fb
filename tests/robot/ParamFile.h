#ifndef KA_TEST_PARAM_FILE_H
#define KA_TEST_PARAM_FILE_H

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

// A parameter file written for one test and removed with it.
class ParamFile {
public:
  explicit ParamFile(const std::string& text) {
    char name[] = "/tmp/ka_robot_XXXXXX";
    int fd = mkstemp(name);
    path_ = name;
    FILE* f = fdopen(fd, "w");
    fputs(text.c_str(), f);
    fclose(f);
  }
  ~ParamFile() { unlink(path_.c_str()); }
  const char* path() const { return path_.c_str(); }

private:
  std::string path_;
};

// The shipped PUMA 560 file.
inline const char* pumaParamFile() { return KA_PUMA_PARAM_FILE; }

#endif
