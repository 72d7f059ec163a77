// Password digests in the engine code page.
#include "app/settings/password.h"

#include "app/data/data_module.h"
#include "app/schema/base_schema.h"
#include "app/settings/md5.h"
#include "engine/datasets/query/query.h"
#include "platform/text/code_page.h"

namespace app {

std::optional<std::string> PasswordDigest(std::string_view password) {
  const std::string bytes = platform::Utf8ToEngine(password);
  // The conversion turns what it cannot map into "?": only a text that
  // comes back unchanged is the password the user typed.
  if (platform::EngineToUtf8(bytes) != password) return std::nullopt;
  return Md5DigestToHex(Md5OfString(bytes));
}

bool IsEmptyPasswordDigest(std::string_view digest) { return digest == kEmptyPasswordDigest; }

std::string StoredPasswordDigest() {
  DataModule& data = frmData();
  roz::TABSQuery& query = data.Open(QueryRole::Q1, " select fparameter from pisysparameter where fname=:key",
                                    {{"key", std::string(kPasswordKey)}});
  query.MoveFirst();
  std::string digest = query.Eof() ? std::string() : FieldText(query, "fparameter");
  query.Close();
  return digest;
}

}  // namespace app
