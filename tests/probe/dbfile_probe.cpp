// probe dbfile ...: create, inspect and change database files.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>

#include "engine/core/crypto/buffer_coder.h"
#include "engine/core/values/little_endian.h"
#include "engine/storage/pages/page_type_names.h"
#include "engine/storage/file/free_space_manager.h"
#include "engine/storage/pages/page.h"
#include "engine/storage/pages/page_header.h"
#include "tests/probe/probe.h"
#include "tests/storage/dbfile_fixture.h"

namespace probe {
namespace {

// <file> first, then --name value pairs; flags in `flags` take no value.
struct Options {
  // Empty until the first argument without leading dashes is seen; Parse uses that to tell the
  // file from the rest.
  std::string file;
  std::vector<std::string> rest;
  // Keyed by the name without its dashes. A flag is stored with the value 1, so it can be tested
  // by presence.
  std::map<std::string, std::string> named;
};

// A flag must appear in both sets, because the allowed names are checked first; connect lists
// multi-user twice for this reason. Options may stand before or after the file, and a repeated one
// keeps its last value.
Options Parse(const Args& args, const std::set<std::string>& allowed, const std::set<std::string>& flags = {}) {
  Options options;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.rfind("--", 0) == 0) {
      std::string name(arg.begin() + 2, arg.end());
      if (allowed.count(name) == 0) throw UsageError();
      if (flags.count(name) != 0) {
        options.named.insert_or_assign(name, std::string(1, '1'));
      } else {
        if (i + 1 >= args.size()) throw UsageError();
        options.named[name] = args[++i];
      }
    } else if (options.file.empty()) {
      options.file = arg;
    } else {
      options.rest.push_back(arg);
    }
  }
  if (options.file.empty()) throw UsageError();
  return options;
}

// The fallback covers only an absent option; text that is present goes through ParseInteger.
// Ranges are left to the callers.
int64_t Named(const Options& options, const std::string& name, int64_t fallback) {
  auto found = options.named.find(name);
  return found == options.named.end() ? fallback : ParseInteger(found->second);
}

roz::TABSPassword Password(const Options& options) {
  roz::TABSPassword password;
  auto found = options.named.find("password");
  if (found != options.named.end()) password.Password = EngineArg(found->second);
  int64_t cipher = Named(options, "cipher", 0);
  // The cipher is stored in one byte, so it is bounded before the cast; 256 would otherwise turn
  // into 0. Commands that do not allow --cipher end up with 0 here.
  if (cipher < 0 || cipher > 255) throw UsageError();
  password.Algorithm = static_cast<uint8_t>(cipher);
  return password;
}

// Expects a database that is already open, and leaves closing it to the caller.
void PrintInfo(roz::test::TestDatabase& db) {
  roz::TABSDiskPageManager& manager = db.manager;
  const roz::TABSDatabaseHeader& header = manager.Header();
  char version[32];
  std::snprintf(version, sizeof(version), "%.2f", header.Version);
  std::cout << "signature " << header.SignatureText() << '\n'
            << "header-offset " << manager.HeaderOffset() << '\n'
            << "header-size " << header.HeaderSize << '\n'
            << "version " << version << '\n'
            << "page-size " << header.PageSize << '\n'
            << "pages-per-extent " << header.PagesPerExtent << '\n'
            << "page-count " << header.PageCount << '\n'
            << "last-used-page " << header.LastUsedPageNo << '\n'
            << "commit-counter " << header.CommitCounter << '\n'
            << "state " << int(header.State) << '\n'
            << "repair-needed " << (db.repair_needed ? 1 : 0) << '\n'
            << "encrypted " << (manager.IsEncrypted() ? 1 : 0) << '\n';
  // The cipher's name is looked up only for an encrypted file, since the lookup result is
  // dereferenced directly.
  if (manager.IsEncrypted()) {
    std::cout << "cipher " << int(manager.CipherId()) << ' ' << roz::FindCipherAlgorithm(manager.CipherId())->Name
              << '\n';
  }
  std::cout << "file-size " << manager.File().GetSize() << '\n'
            << "max-connections " << db.sessions.MaxConnections() << '\n'
            << "tables " << db.tables.Entries().size() << '\n';
}

uint16_t StoredPageType(roz::TABSDiskPageManager& manager, int32_t page_no) {
  uint8_t header[roz::kDiskPageHeaderSize];
  // Reads just the header at the start of the page, which is enough for the type and leaves the
  // page body alone.
  manager.ReadRaw(header, page_no, roz::kDiskPageHeaderSize, 0);
  return roz::page_header::PageType(header);
}

const ProbeCommand kCreate(
    "dbfile", "create",
    "<file> [--page-size <n>] [--extent <n>] [--max-connections <n>] [--password <text> [--cipher <id>]]",
    [](const Args& args) -> int {
      Options options = Parse(args, {"page-size", "extent", "max-connections", "password", "cipher"});
      int64_t page_size = Named(options, "page-size", 4096);
      int64_t extent = Named(options, "extent", 8);
      int64_t connections = Named(options, "max-connections", 500);
      // Page size and extent are narrowed to 16 bits below, so 65536 has to be refused here or it
      // would become 0.
      if (!options.rest.empty() || page_size < 0 || page_size > 65535 || extent < 0 || extent > 65535 ||
          connections < 1 || connections > 1000000) {
        throw UsageError();
      }
      // Built before anything is created, so a bad cipher number fails without leaving a new file.
      roz::TABSPassword password = Password(options);
      {
        // This object is closed and destroyed before the second one opens the file, so the
        // information printed afterwards comes from what was stored and not from the state left in
        // memory by Create.
        roz::test::TestDatabase db;
        db.Create(options.file, password, static_cast<uint16_t>(page_size), static_cast<uint16_t>(extent),
                  static_cast<int32_t>(connections));
        db.Close();
      }
      roz::test::TestDatabase db;
      db.Open(options.file, password, true);
      PrintInfo(db);
      db.Close();
      return 0;
    });

const ProbeCommand kInfo("dbfile", "info", "<file> [--password <text>]", [](const Args& args) -> int {
  Options options = Parse(args, {"password"});
  if (!options.rest.empty()) throw UsageError();
  roz::test::TestDatabase db;
  db.Open(options.file, Password(options), true);
  PrintInfo(db);
  db.Close();
  return 0;
});

const ProbeCommand kPages("dbfile", "pages", "<file> [--password <text>]", [](const Args& args) -> int {
  Options options = Parse(args, {"password"});
  if (!options.rest.empty()) throw UsageError();
  roz::test::TestDatabase db;
  db.Open(options.file, Password(options), true);
  roz::TABSDatabaseFreeSpaceManager& fsm = db.manager.FreeSpaceManager();
  for (int32_t p = 0; p < db.manager.Header().PageCount; ++p) {
    uint16_t type = StoredPageType(db.manager, p);
    // The used or free mark comes from the free space manager and the type from the page's own
    // header, so a disagreement between the two is visible. A type beyond the name table prints as
    // a dash and is not used as an index.
    std::cout << p << ' ' << (fsm.IsPageUsed(p) ? "used" : "free") << ' ' << type << ' '
              << (type < roz::kPageTypeCount ? std::string(roz::kPageTypeNames[type]) : std::string("-")) << '\n';
  }
  db.Close();
  return 0;
});

const ProbeCommand kAlloc("dbfile", "alloc", "<file> <count> [--password <text>]", [](const Args& args) -> int {
  Options options = Parse(args, {"password"});
  if (options.rest.size() != 1) throw UsageError();
  int64_t count = ParseInteger(options.rest[0]);
  if (count < 0 || count > 10000000) throw UsageError();
  roz::test::TestDatabase db;
  db.Open(options.file, Password(options));
  std::vector<int32_t> pages;
  for (int64_t i = 0; i < count; ++i) {
    roz::TABSPage* page = db.manager.AddPage(roz::kSystemSession, roz::ptEmpty);
    // The number is noted before PutPage hands the page back, after which the pointer is no longer
    // used.
    pages.push_back(page->PageNo);
    db.manager.PutPage(*page);
  }
  // One commit covers all the pages, and the numbers are printed only after it, so a failure on
  // the way lists none.
  db.manager.Commit(roz::kSystemSession);
  for (int32_t page_no : pages) std::cout << page_no << '\n';
  db.Close();
  return 0;
});

const ProbeCommand kFree("dbfile", "free", "<file> <page>... [--password <text>]", [](const Args& args) -> int {
  Options options = Parse(args, {"password"});
  if (options.rest.empty()) throw UsageError();
  roz::test::TestDatabase db;
  db.Open(options.file, Password(options));
  std::vector<int32_t> pages;
  // Every page is checked before the first is removed, so one bad argument leaves the file as it
  // was. The range test comes first because the other two look the page up by number.
  for (const std::string& arg : options.rest) {
    int64_t page_no = ParseInteger(arg);
    if (page_no < 0 || page_no >= db.manager.Header().PageCount ||
        db.manager.FreeSpaceManager().IsServicePage(page_no) ||
        StoredPageType(db.manager, static_cast<int32_t>(page_no)) != roz::ptEmpty) {
      db.Close();
      throw UsageError();
    }
    pages.push_back(static_cast<int32_t>(page_no));
  }
  for (int32_t page_no : pages) db.manager.RemovePage(roz::kSystemSession, page_no);
  db.manager.Commit(roz::kSystemSession);
  for (int32_t page_no : pages) std::cout << "freed " << page_no << '\n';
  db.Close();
  return 0;
});

// Damage as a broken disk leaves it: bytes written straight into the file
// at an offset of a page (its 40-byte header included), past the engine.
const ProbeCommand kPoke("dbfile", "poke", "<file> <page> <offset> <hex> [--password <text>]",
                         [](const Args& args) -> int {
  Options options = Parse(args, {"password"});
  if (options.rest.size() != 3 || options.rest[2].size() % 2 != 0) throw UsageError();
  const int64_t page_no = ParseInteger(options.rest[0]);
  const int64_t offset = ParseInteger(options.rest[1]);
  std::string bytes;
  for (size_t i = 0; i < options.rest[2].size(); i += 2) {
    // Each pair of digits becomes one byte through the hex form of ParseInteger: 0aff gives 0x0a
    // and then 0xff. The even length checked above guarantees full pairs.
    bytes.push_back(static_cast<char>(ParseInteger("0x" + options.rest[2].substr(i, 2))));
  }
  int64_t at = 0;
  {
    roz::test::TestDatabase db;
    db.Open(options.file, Password(options), true);
    // The whole patch must lie inside one page. With a page size of 4096, one byte at offset 4095
    // is accepted and two bytes there are refused.
    if (page_no < 0 || page_no >= db.manager.Header().PageCount || offset < 0 ||
        offset + static_cast<int64_t>(bytes.size()) > db.manager.PageSize()) {
      db.Close();
      throw UsageError();
    }
    // The engine is opened only to turn the page number into a file position, and is closed again
    // before the raw write.
    at = db.manager.PageOffset(static_cast<int32_t>(page_no)) + offset;
    db.Close();
  }
  // This mode updates the file in place; a plain write mode would truncate it.
  std::FILE* file = std::fopen(options.file.c_str(), "r+b");
  if (file == nullptr) throw UsageError();
  // The write is attempted only if the seek succeeded, and the file is closed on either outcome
  // before the result is judged.
  const bool written = std::fseek(file, static_cast<long>(at), SEEK_SET) == 0 &&
                       std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  std::fclose(file);
  if (!written) throw UsageError();
  std::cout << "poked " << page_no << ' ' << offset << ' ' << bytes.size() << '\n';
  return 0;
});

const ProbeCommand kConnect(
    "dbfile", "connect", "<file> [--multi-user] [--sessions <n>] [--hold <seconds>] [--password <text>]",
    [](const Args& args) -> int {
      Options options = Parse(args, {"multi-user", "sessions", "hold", "password"}, {"multi-user"});
      if (!options.rest.empty()) throw UsageError();
      bool multi_user = options.named.count("multi-user") != 0;
      int64_t sessions = Named(options, "sessions", 1);
      int64_t hold = Named(options, "hold", 0);
      if (sessions < 1 || hold < 0) throw UsageError();
      roz::test::TestDatabase db;
      bool read_only = db.Open(options.file, Password(options), false, false, multi_user);
      std::vector<int32_t> slots;
      bool all_slots = false;
      // The branch follows the mode the manager holds after opening, not the flag from the command
      // line. The session count matters only in the multi-user branch.
      if (db.manager.MultiUser) {
        for (int64_t i = 0; i < sessions; ++i) {
          slots.push_back(db.sessions.ConnectSession());
          std::cout << "slot " << slots.back() << '\n';
        }
      } else {
        // A read-only open does not try to lock the slots. The result is kept so that the unlock
        // below runs only for a lock that was taken.
        all_slots = !read_only && db.sessions.LockAllSlots();
        std::cout << (all_slots ? "all-slots" : "read-only") << '\n';
      }
      // Flushed before the sleep, so another process reading this output sees the slots while they
      // are still held.
      std::cout.flush();
      if (hold > 0) ::sleep(static_cast<unsigned>(hold));
      // Everything taken above is released before the database is closed.
      for (int32_t slot : slots) db.sessions.DisconnectSession(slot);
      if (all_slots) db.sessions.UnlockAllSlots();
      db.Close();
      return 0;
    });

}  // namespace
}  // namespace probe
