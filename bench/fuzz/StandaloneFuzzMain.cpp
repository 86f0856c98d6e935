// Runs a fuzz target without libFuzzer: each file named on the command line
// once, or, without arguments, 100,000 random inputs from a fixed seed.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
  if (argc > 1) {
    for (int i = 1; i < argc; ++i) {
      std::ifstream in(argv[i], std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
    return 0;
  }
  std::mt19937 random(20261212u);
  for (int round = 0; round < 100000; ++round) {
    std::string bytes(random() % 96, '\0');
    for (auto& b : bytes) b = static_cast<char>(random() % 16 < 12 ? random() % 12 : random());
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  std::printf("100000 inputs, no fault\n");
  return 0;
}
