// Runs the fuzz target once on each file named on the command line (or in
// each directory named), so the corpus kept in the repository is a regression
// test of every build, with or without a fuzzing compiler.

#include <dirent.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/stat.h>

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

int runFile(const std::string& path) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) {
    fprintf(stderr, "cannot read %s\n", path.c_str());
    return 0;
  }
  std::vector<uint8_t> bytes;
  int c;
  while ((c = fgetc(f)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
  fclose(f);
  LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  int files = 0;
  for (int i = 1; i < argc; i++) {
    struct stat st;
    if (stat(argv[i], &st) != 0) {
      fprintf(stderr, "no such file or directory: %s\n", argv[i]);
      return 1;
    }
    if (!S_ISDIR(st.st_mode)) {
      files += runFile(argv[i]);
      continue;
    }
    DIR* d = opendir(argv[i]);
    if (!d) return 1;
    while (struct dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      files += runFile(std::string(argv[i]) + "/" + e->d_name);
    }
    closedir(d);
  }
  printf("%d inputs run\n", files);
  return files > 0 ? 0 : 1;
}
