#ifndef KA_TEST_SUPPORT_MAT_FILE_READING_H
#define KA_TEST_SUPPORT_MAT_FILE_READING_H

// Reading back what a MAT-file writer left: the raw bytes, and a matrix as
// an independent reader (scipy) sees it. Header only.

#include <stdio.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// The whole file as bytes; empty when it cannot be read.
inline std::vector<unsigned char> contents(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Loads matrix `name` with scipy: rows, columns, then its elements row after
// row; what scipy printed before it failed (often nothing) when it cannot.
inline std::vector<double> loadWithScipy(const std::string& file, const char* name = "A") {
  std::string cmd =
      std::string("/usr/bin/python3 -c \"import sys, scipy.io; A = scipy.io.loadmat(sys.argv[1])['") + name +
      "']; print(A.shape[0], A.shape[1], *[repr(float(v)) for v in A.flatten()])\" " + file + " 2>&1";
  std::vector<double> out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  double v;
  while (fscanf(p, "%lf", &v) == 1) out.push_back(v);
  pclose(p);
  return out;
}

// The rows a program's in-process recorder said it saved as a partial
// recording ("PROGRAM: partial recording: N rows saved in <FILE>..."), the
// text from there in `said`; -1 when it said no such thing.
inline int partialRowsSaid(const std::string& out, const std::string& program, std::string* said = nullptr) {
  const std::string head = program + ": partial recording: ";
  const size_t at = out.find(head);
  int rows = -1;
  if (at == std::string::npos || sscanf(out.c_str() + at + head.size(), "%d rows saved", &rows) != 1)
    return -1;
  if (said) *said = out.substr(at);
  return rows;
}

#endif
