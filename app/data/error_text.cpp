#include "app/data/error_text.h"

#include "app/data/app_error.h"
#include "app/data/damaged_file.h"
#include "app/data/engine_error_chain.h"

#include <cerrno>
#include <string_view>
#include <vector>

#include "engine/core/errors/exception.h"
#include "platform/os/errors.h"
#include "platform/text/code_page.h"

namespace app {

namespace error_text {

constexpr std::string_view kCodeKeys[] = {"ErrorCode:", "Error code: "};

// Where the last OS error number of an engine text stands, or npos.
size_t CodeKeyAt(std::string_view text, size_t& key_size) {
  size_t found = std::string_view::npos;
  for (const std::string_view key : kCodeKeys) {
    const size_t at = text.rfind(key);
    if (at != std::string_view::npos && (found == std::string_view::npos || at > found)) {
      found = at;
      key_size = key.size();
    }
  }
  return found;
}

// The OS error number after the last "ErrorCode:" ("Error code: ") of a
// text; 0 for none.
int OSErrorInText(std::string_view text) {
  size_t key_size = 0;
  const size_t at = CodeKeyAt(text, key_size);
  if (at == std::string_view::npos) return 0;
  int number = 0;
  for (size_t i = at + key_size; i < text.size() && number < 100000 && text[i] >= '0' && text[i] <= '9'; ++i) {
    number = number * 10 + (text[i] - '0');
  }
  return number;
}

// The clause of the file error a text ends in: from its "Cannot" to its
// OS error number ("Cannot Extend File '/data/lxtav.new' to 65536 bytes.
// ErrorCode:28"), past the words of the errors raised over it.
std::string_view FileErrorClause(std::string_view text) {
  size_t key_size = 0;
  const size_t at = CodeKeyAt(text, key_size);
  const std::string_view head = text.substr(0, at == std::string_view::npos ? text.size() : at);
  const size_t cannot = head.rfind("Cannot");
  return cannot == std::string_view::npos ? head : head.substr(cannot);
}

// The base name of the file a clause quotes, or empty; UTF-8, the
// engine's text being in its code page.
std::string QuotedFileName(std::string_view clause) {
  const size_t open = clause.find('\'');
  if (open == std::string_view::npos) return {};
  const size_t close = clause.find('\'', open + 1);
  if (close == std::string_view::npos) return {};
  const std::string_view path = clause.substr(open + 1, close - open - 1);
  const size_t slash = path.find_last_of('/');
  return platform::EngineToUtf8(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// What the engine says it was doing, in Chinese, with the file it names.
std::string FailedOperation(std::string_view text) {
  const std::string_view clause = FileErrorClause(text);
  const std::string file = QuotedFileName(clause);
  const std::string named = file.empty() ? std::string() : "（" + file + "）";
  const bool reading = clause.find("Cannot Read") != std::string_view::npos ||
                       clause.find("Cannot read") != std::string_view::npos;
  if (clause.find("journal") != std::string_view::npos) {
    return std::string(reading ? "读取" : "写入") + "数据库日志文件" + named + "失败";
  }
  if (reading) return "读取数据库文件" + named + "失败";
  if (clause.find("Cannot reconnect") != std::string_view::npos) return "重新打开数据库文件" + named + "失败";
  return "写入数据库文件" + named + "失败";
}

}  // namespace error_text

std::string DiskFailureReason(int error_number) {
  switch (error_number) {
    case ENOSPC:
    case EDQUOT:
      return "磁盘空间已满";
    case EACCES:
    case EPERM:
      return "没有写入权限";
    case EROFS:
      return "文件或磁盘是只读的";
    case EIO:
      return "磁盘读写错误（I/O 错误）";
    case EFBIG:
      return "文件超过了允许的大小";
    case ENOENT:
      return "找不到该文件或文件夹";
    default:
      return {};
  }
}

std::string DiskFailureLine(const std::exception& error) {
  int error_number = 0;
  std::string operation;
  if (const auto* os = dynamic_cast<const platform::EOSError*>(&error)) {
    error_number = os->ErrorCode();
    operation = "文件操作失败";
  } else if (const auto* native = dynamic_cast<const roz::EABSException*>(&error)) {
    error_number = native->OSError();
    // The file error said is the innermost one with a number of a failing
    // disk: the engine may have caught it and reported it in a text of its
    // own (an import's or a restructure's log), the number then only in
    // that text. The outer error's own words are never read for a number.
    const std::vector<ChainedError> chain = EngineErrorChain(native->Message());
    std::string_view source = native->Message();
    for (size_t i = 0; i < chain.size(); ++i) {
      const int number = error_text::OSErrorInText(chain[i].text);
      if (DiskFailureReason(number).empty()) continue;
      if (error_number == 0 && i + 1 < chain.size()) error_number = number;
      source = chain[i].text;
      break;
    }
    operation = error_text::FailedOperation(source);
  }
  const std::string reason = DiskFailureReason(error_number);
  if (reason.empty()) return {};
  return operation + "：" + reason + "。";
}

ErrorText DescribeError(const std::exception& error) {
  // Already UTF-8: decoding it from the engine's code page again would
  // turn "12公斤" into "12鍏枻".
  if (dynamic_cast<const AppConvertError*>(&error) != nullptr) return {0, error.what()};
  ErrorText text = roz::DescribeError(error);
  std::string line = DiskFailureLine(error);
  if (line.empty() && IsDamagedFileError(error)) line = kDatabaseDamaged;
  if (!line.empty()) text.message = line + "\n" + text.message;
  return text;
}

}  // namespace app
