// MIMETOBIN: Base64 text to bytes, held as a STRING whose bytes need not
// be text.
#include "engine/core/crypto/text_codecs.h"
#include "engine/sql/expressions/const_node.h"
#include "engine/sql/expressions/function_nodes.h"

namespace roz {

TABSVariant& TABSExprNodeBlob::GetValue() {
  // The parser gives a constant, decoded once; any other child each time.
  if (!decoded_) {
    const TABSVariant& text = Child(0)->GetValue();
    const std::string_view base64 = Text8View(text);
    bytes_ = base64.empty() ? std::string() : TStringFormat_MIME64::Decode(base64.data(), static_cast<int32_t>(base64.size()));
    decoded_ = dynamic_cast<TABSExprNodeConst*>(Child(0)) != nullptr;
  }
  if (bytes_.empty()) {
    if (Value.BaseType() == btString) {
      Value.SetNull();
    } else {
      Value.Clear(btString);
    }
    return Value;
  }
  // The bytes and the terminator a STRING block ends with.
  Value.SetBuffer(bytes_.c_str(), static_cast<int32_t>(bytes_.size() + 1), btString, CopyMode::Copy);
  return Value;
}

}  // namespace roz
