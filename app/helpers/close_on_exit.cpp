#include "app/helpers/close_on_exit.h"

#include "engine/datasets/query/query.h"

namespace app {

CloseOnExit::~CloseOnExit() {
  try {
    query_.Close();
  } catch (...) {  // destructors never throw; a failed close has nothing to undo
  }
}

}  // namespace app
