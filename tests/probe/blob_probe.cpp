// probe blob ...: block CRC, whole-buffer compression and compressed BLOB chains.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>

#include "engine/core/compression/compressed_blob_stream.h"
#include "engine/core/compression/compression.h"
#include "engine/core/streams/crc32.h"
#include "engine/core/errors/exception.h"
#include "engine/core/streams/memory_stream.h"
#include "tests/probe/probe.h"

namespace probe {
namespace {

// Four commands run the engine's block CRC, buffer compression and compressed block chains over
// bytes given as hex or in files. Bad arguments end in UsageError, while a codec call that returns
// false prints "false" and gives exit code 1. The chain command loads a chain file into a memory
// stream, lays the compressed BLOB stream over it and performs one action, and append and truncate
// then write the memory stream back. Block count and uncompressed size are not read from that
// file: the caller passes them in the state argument on each run.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw UsageError();
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string& path, const void* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw UsageError();
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// "hex:<digits>" or "@<file>".
std::vector<uint8_t> DataArgument(const std::string& arg) {
  if (arg.rfind("@", 0) == 0) return ReadFile(arg.substr(1));
  if (arg.rfind("hex:", 0) != 0) throw UsageError();
  std::string digits = arg.substr(4);
  // Two digits make one byte, so "hex:abc" is refused, while "hex:" alone gives an empty buffer.
  if (digits.size() % 2 != 0) throw UsageError();
  std::vector<uint8_t> out;
  for (size_t i = 0; i < digits.size(); i += 2) {
    try {
      size_t used = 0;
      int v = std::stoi(digits.substr(i, 2), &used, 16);
      // stoi stops at the first character it cannot use: "1g" yields 1 with used at 1 and is
      // refused, "ff" uses both characters and yields 255.
      if (used != 2) throw UsageError();
      out.push_back(static_cast<uint8_t>(v));
    } catch (const std::logic_error&) {
      // stoi's invalid_argument and out_of_range both derive from logic_error, so a pair such as
      // "zz" becomes a usage error too.
      throw UsageError();
    }
  }
  return out;
}

uint8_t Byte(const std::string& text) {
  int64_t v = ParseInteger(text);
  // Checked before the cast, which would turn 256 into 0.
  if (v < 0 || v > 255) throw UsageError();
  return static_cast<uint8_t>(v);
}

int32_t Int32(const std::string& text) {
  int64_t v = ParseInteger(text);
  // The comparison is made on the 64-bit value, since narrowing first would hide an overflow.
  if (v < INT32_MIN || v > INT32_MAX) throw UsageError();
  return static_cast<int32_t>(v);
}

std::string Hex8(uint32_t v) {
  // Eight digits and the terminating zero.
  char text[9];
  std::snprintf(text, sizeof text, "%08x", v);
  return text;
}

const ProbeCommand kCrc("blob", "crc", "<hex:digits|@file> [<start as 8 hex digits>]", [](const Args& args) -> int {
  if (args.empty() || args.size() > 2) throw UsageError();
  auto data = DataArgument(args[0]);
  uint32_t start = 0;
  if (args.size() == 2) {
    // The length is fixed, so a start value of 1 has to be written 00000001.
    if (args[1].size() != 8) throw UsageError();
    try {
      size_t used = 0;
      start = static_cast<uint32_t>(std::stoul(args[1], &used, 16));
      if (used != 8) throw UsageError();
    } catch (const std::logic_error&) {
      throw UsageError();
    }
  }
  uint32_t crc = roz::UpdateBlockCrc32(start, data.data(), static_cast<int32_t>(data.size()));
  // The same 32 bits appear twice, unsigned in hex and then as a signed decimal: ffffffff is
  // followed by -1.
  std::cout << Hex8(crc) << " " << static_cast<int32_t>(crc) << "\n";
  return 0;
});

const ProbeCommand kPack("blob", "pack", "<alg> <mode> <in-file> <out-file>", [](const Args& args) -> int {
  if (args.size() != 4) throw UsageError();
  uint8_t algorithm = roz::CompressionAlgorithmFromName(EngineArg(args[0]));
  uint8_t mode = Byte(args[1]);
  auto in = ReadFile(args[2]);
  std::vector<uint8_t> out;
  if (!roz::CompressBuffer(static_cast<roz::CompressionAlgorithm>(algorithm), mode, in.data(),
                           static_cast<int32_t>(in.size()), out)) {
    // Returning here leaves the output file as it was, because WriteFile has not run yet.
    std::cout << "false\n";
    return 1;
  }
  WriteFile(args[3], out.data(), out.size());
  // The int casts matter: a uint8_t sent to the stream would come out as a character.
  std::cout << "alg " << int(algorithm) << " mode " << int(mode) << " in " << in.size() << " out " << out.size() << "\n";
  return 0;
});

const ProbeCommand kUnpack("blob", "unpack", "<alg> <expected-size> <in-file> <out-file>", [](const Args& args) -> int {
  if (args.size() != 4) throw UsageError();
  uint8_t algorithm = roz::CompressionAlgorithmFromName(EngineArg(args[0]));
  // The unpacked size comes from the caller and is passed on to DecompressBuffer as its last
  // argument.
  int32_t size = Int32(args[1]);
  auto in = ReadFile(args[2]);
  std::vector<uint8_t> out;
  if (!roz::DecompressBuffer(static_cast<roz::CompressionAlgorithm>(algorithm), in.data(),
                             static_cast<int32_t>(in.size()), out, size)) {
    std::cout << "false\n";
    return 1;
  }
  WriteFile(args[3], out.data(), out.size());
  std::cout << "alg " << int(algorithm) << " out " << size << "\n";
  return 0;
});

void List(roz::TABSCompressedBLOBStream& s) {
  // Taken from the stream and not from the command's arguments, so a listing after append or
  // truncate shows the stream's own values. The blocks and size printed here are the pair the next
  // run needs: "blocks 3 ... size 9000" becomes the state 3:9000.
  const auto& d = s.Descriptor();
  std::cout << "alg " << int(d.CompressionAlgorithm) << " mode " << int(d.CompressionMode) << " blocksize "
            << d.BlockSize << " blocks " << s.BlockCount() << " size " << s.Size() << " stored "
            << s.GetBaseStreamSize() << "\n";
  for (int64_t i = 0; i < s.BlockCount(); ++i) {
    const auto& h = s.BlockHeader(i);
    std::cout << "block " << i << " " << s.BlockPosition(i) << " " << h.CompressedSize << " " << h.UncompressedSize
              << " " << h.Step << " " << Hex8(h.Crc32) << "\n";
  }
}

const ProbeCommand kChain(
    "blob", "chain", "<alg> <mode> <block-size> <chain-file> <new|blocks:size[:tolerant]> <list|append|truncate|read> ...",
    [](const Args& args) -> int {
      if (args.size() < 6) throw UsageError();
      roz::TABSBLOBDescriptor d;
      d.CompressionAlgorithm = roz::CompressionAlgorithmFromName(EngineArg(args[0]));
      d.CompressionMode = Byte(args[1]);
      d.BlockSize = Int32(args[2]);
      const std::string& chain_file = args[3];
      const std::string& state = args[4];
      const std::string& action = args[5];

      // Declared before the BLOB stream that works on it, so it is destroyed after that stream.
      roz::TABSMemoryStream base;
      {
        // Opened only to learn whether the file exists. A missing file is accepted for "new"
        // alone; an existing one is loaded in either state.
        std::ifstream probe_in(chain_file, std::ios::binary);
        if (probe_in) {
          auto bytes = ReadFile(chain_file);
          if (!bytes.empty()) base.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
        } else if (state != "new") {
          throw UsageError();
        }
      }
      roz::BlobOpen open = roz::BlobOpen::Empty;
      roz::ChainTolerance tolerance = roz::ChainTolerance::Strict;
      if (state != "new") {
        // For "3:9000:tolerant" the first colon splits off 3, the second splits "9000:tolerant",
        // and rest is cut back to 9000. Without the suffix the tolerance stays Strict.
        size_t colon = state.find(':');
        if (colon == std::string::npos) throw UsageError();
        std::string rest = state.substr(colon + 1);
        size_t second = rest.find(':');
        if (second != std::string::npos) {
          if (rest.substr(second + 1) != "tolerant") throw UsageError();
          tolerance = roz::ChainTolerance::Tolerant;
          rest = rest.substr(0, second);
        }
        d.BlockCount = ParseInteger(state.substr(0, colon));
        d.UncompressedSize = ParseInteger(rest);
        open = roz::BlobOpen::Stored;
      }
      // The open mode has to agree with the descriptor: Empty goes with the counts left as
      // constructed, Stored with the two counts parsed above.
      roz::TABSCompressedBLOBStream s(base, tolerance, open, d);
      auto save = [&] {
        std::vector<uint8_t> bytes(static_cast<size_t>(base.Size()));
        // The chain action leaves base at some other position, so it is rewound before the whole
        // of it is copied out.
        base.SetPosition(0);
        if (!bytes.empty()) base.ReadBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
        WriteFile(chain_file, bytes.data(), bytes.size());
      };
      // The argument count is part of each match, so "append" without an input file falls through
      // to the usage error and the chain file stays unchanged.
      if (action == "list" && args.size() == 6) {
        List(s);
      } else if (action == "append" && args.size() == 7) {
        auto in = ReadFile(args[6]);
        // Moves to the end so that the write extends the existing data.
        s.Seek(0, roz::SeekOrigin::End);
        s.Write(in.data(), static_cast<int32_t>(in.size()));
        save();
        List(s);
      } else if (action == "truncate" && args.size() == 7) {
        s.SetSize(ParseInteger(args[6]));
        save();
        List(s);
      } else if (action == "read" && args.size() == 9) {
        int32_t count = Int32(args[7]);
        // Tested before the conversion to size_t, where -1 would become an enormous length.
        if (count < 0) throw UsageError();
        std::vector<uint8_t> out(static_cast<size_t>(count));
        s.SetPosition(ParseInteger(args[6]));
        int32_t got = s.Read(out.data(), count);
        // Only the bytes actually read are written, so a read that stops early gives a file
        // shorter than count.
        WriteFile(args[8], out.data(), static_cast<size_t>(got));
        std::cout << "read " << got << "\n";
      } else {
        throw UsageError();
      }
      return 0;
    });

}  // namespace
}  // namespace probe
