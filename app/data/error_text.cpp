#include "app/data/error_text.h"

#include "app/data/app_error.h"

#include <cerrno>
#include <string_view>

#include "engine/core/errors/exception.h"
#include "platform/os/errors.h"

namespace app {

namespace error_text {

// What the engine says it was doing, in Chinese.
std::string FailedOperation(std::string_view message) {
  if (message.find("journal") != std::string_view::npos) return "写入数据库日志文件（lxtav-journal）失败";
  if (message.find("Cannot Read") != std::string_view::npos || message.find("Cannot read") != std::string_view::npos) {
    return "读取数据库文件失败";
  }
  if (message.find("Cannot reconnect") != std::string_view::npos) return "重新打开数据库文件失败";
  return "写入数据库文件失败";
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
    operation = error_text::FailedOperation(native->Message());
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
  const std::string line = DiskFailureLine(error);
  if (!line.empty()) text.message = line + "\n" + text.message;
  return text;
}

}  // namespace app
