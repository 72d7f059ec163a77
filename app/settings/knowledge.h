// TfrmKnowledge ("线缆知识"): a read-only browser of the topic tables listed
// in piknowledgeindex. A topic's table and its picxGridsetting columns come
// from data, so each is checked against the catalogue first; a topic that
// fails the check shows "资料表【<table>】的设置有误，无法显示。" and an
// empty grid, and no statement runs on it.
#pragma once

#include <string>
#include <string_view>

#include "platform/ui/grid/grid_model.h"
#include "platform/ui/prompts/prompts.h"
#include "platform/ui/tree/tree_model.h"

namespace app {

class TfrmKnowledge {
 public:
  static constexpr std::string_view kCaption = "线缆知识";
  static constexpr std::string_view kStatusText =
      "部分资料来源于网络,仅供参考,欢迎指正.如需什么线缆资料,可向我们咨询,在版本更新时,我们将一并提供。";

  TfrmKnowledge();

  platform::TreeModel tvknowledge;
  platform::GridModel advgrid{2, 2};

  void FormShow();
  // Shows the selected topic's table; a refused topic empties the grid.
  void tvknowledgeChange(platform::Prompts& prompts);
  // "定位": the search bar shown or hidden.
  void SpeedButton1Click() { advgrid.SetSearchFooterVisible(!advgrid.SearchFooterVisible()); }

  // The message of a topic whose table or layout is refused.
  static std::string BadTopicText(std::string_view table);
};

}  // namespace app
