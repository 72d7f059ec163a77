// The replay driver: runs a fuzz target over every file of the folders and
// files it is given, as libFuzzer would run one input, without libFuzzer.
// The ordinary build links it with each target so that the corpus and every
// kept finding run in the sanitizer test run.
//
//   <target>_replay <folder or file>...
//
// Prints "replayed <n> inputs" and exits 0; a finding crashes or is reported
// by the sanitizers. Exits 2 when a folder is missing or holds no input.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
  std::vector<std::filesystem::path> inputs;
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path path(argv[i]);
    if (std::filesystem::is_directory(path)) {
      for (const auto& entry : std::filesystem::directory_iterator(path)) {
        if (entry.is_regular_file() && entry.path().filename().string().front() != '.') inputs.push_back(entry.path());
      }
    } else if (std::filesystem::is_regular_file(path)) {
      inputs.push_back(path);
    } else {
      std::cerr << "no such input: " << path << '\n';
      return 2;
    }
  }
  if (inputs.empty()) {
    std::cerr << "no inputs\n";
    return 2;
  }
  std::sort(inputs.begin(), inputs.end());
  for (const std::filesystem::path& path : inputs) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::cout << "input " << path.filename().string() << ' ' << bytes.size() << std::endl;
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  }
  std::cout << "replayed " << inputs.size() << " inputs" << std::endl;
  return 0;
}
