#include "app/startup/sys_paras.h"

namespace app {

TSysParas SysParas;

}  // namespace app
