// The process-wide cipher class list.
#include "engine/core/crypto/cipher_class_list.h"

#include <mutex>

#include "engine/core/crypto/cipher_rijndael.h"

namespace roz {
namespace {

// Keeps one mutex-guarded vector of entries that both public functions reach through TheList().
// The first call there creates the list and registers TCipher_Rijndael during static
// initialization, which runs once even when threads race. After that, registering and listing each
// take the lock. The listing is returned as a copy, so a caller can walk it while others register.
struct List {
  std::mutex lock;
  std::vector<TCipherListEntry> entries;
};

std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

void Register(List& list, const TCipherClass* cipher_class, const std::string& name, const std::string& description) {
  std::string entry_name = Trimmed(name);
  if (entry_name.empty()) {
    entry_name = cipher_class->ClassName;
    // With a blank name, "TCipher_Rijndael" loses its "T", then "Cipher_", and with no description
    // the text becomes "Rijndael=".
    if (!entry_name.empty() && entry_name[0] == 'T') entry_name.erase(0, 1);
    const auto underscore = entry_name.find('_');
    if (underscore != std::string::npos) entry_name.erase(0, underscore + 1);
  }
  std::string text = entry_name + "=" + description;
  for (auto& entry : list.entries) {
    // The class pointer is the key, so replacing keeps the entry's position, and two classes may
    // share a name.
    if (entry.Class == cipher_class) {
      entry.Text = std::move(text);
      return;
    }
  }
  list.entries.push_back({std::move(text), cipher_class});
}

List& TheList() {
  static List* list = [] {
    static List instance;
    Register(instance, &TCipher_Rijndael::kClass, "", "");
    return &instance;
  }();
  return *list;
}

}  // namespace

bool RegisterCipherClass(const TCipherClass* cipher_class, const std::string& name, const std::string& description) {
  if (cipher_class == nullptr) return false;
  List& list = TheList();
  std::lock_guard guard(list.lock);
  Register(list, cipher_class, name, description);
  return true;
}

std::vector<TCipherListEntry> CipherClassList() {
  List& list = TheList();
  std::lock_guard guard(list.lock);
  return list.entries;
}

}  // namespace roz
