// Writes the collation context table of ICU's "zh" collator
// (platform/text/collation_context.h) as C++ source to the file its
// argument names: the collator's version, the runs of equal flags, then
// every BMP unit's first primary weight.
// Run at build time, so that no process pays for ICU's listing of its
// contractions.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/text/collation_context.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output file>\n", argv[0]);
    return 2;
  }
  try {
    namespace context = platform::collation_context;
    const context::CollatorPtr collator = context::OpenCollator();
    UVersionInfo version;
    ucol_getVersion(collator.get(), version);
    const std::string path = argv[1];
    const std::string temporary = path + ".tmp";
    {
      std::ofstream out(temporary, std::ios::trunc);
      out << "// Made at build time by tools/collation_context_gen.cpp; not kept in the sources.\n"
             "#pragma once\n\n#include \"platform/text/collation_context.h\"\n\n"
             "namespace platform::collation_context {\n\n"
             "inline constexpr uint8_t kGeneratedCollatorVersion[4] = {";
      for (int i = 0; i < 4; ++i) out << (i > 0 ? ", " : "") << static_cast<int>(version[i]);
      out << "};\n\ninline constexpr Run kGeneratedRuns[] = {\n";
      for (const context::Run& run : context::ToRuns(context::Compute(collator.get()))) {
        out << "    {0x" << std::hex << static_cast<unsigned>(run.First) << ", 0x" << static_cast<unsigned>(run.Last)
            << ", " << std::dec << static_cast<unsigned>(run.Flags) << "},\n";
      }
      out << "};\n\ninline constexpr uint32_t kGeneratedPrimaries[0x10000] = {\n" << std::hex;
      for (uint32_t unit = 0; unit < 0x10000; ++unit) {
        out << (unit % 8 == 0 ? "    " : " ") << "0x" << context::FirstPrimary(collator.get(), static_cast<char16_t>(unit))
            << (unit % 8 == 7 ? ",\n" : ",");
      }
      out << std::dec << "};\n\n}  // namespace platform::collation_context\n";
      if (!out.flush()) throw std::runtime_error("cannot write " + temporary);
    }
    std::filesystem::rename(temporary, path);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "collation_context_gen: %s\n", error.what());
    return 1;
  }
  return 0;
}
