/*
 * Fills a placeholder widget with a grid view, using a layout without margins; the host owns both
 * as Qt children.
 */
#include "app/ui/common/dialog_support.h"

#include <QVBoxLayout>

#include "platform/ui/qt/grid_view.h"

namespace app {

platform::GridView* PlaceGrid(platform::GridModel& grid, QWidget* host) {
  auto* layout = new QVBoxLayout(host);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* view = new platform::GridView(grid, host);
  layout->addWidget(view);
  return view;
}

}  // namespace app
