// The Qt face of TfrmKnowledge ("线缆知识", knowledge.ui): the
// topic tree, the grid with its search bar and the status bar's note.
#pragma once

#include <QDialog>
#include <QLabel>
#include <memory>

#include "app/settings/knowledge.h"
#include "platform/ui/prompts/prompts.h"

namespace Ui {
class TfrmKnowledge;
}  // namespace Ui

namespace platform {
class GridView;
class TreeWidgetAdapter;
}  // namespace platform

namespace app {

class KnowledgeDialog : public QDialog {
  Q_OBJECT

 public:
  KnowledgeDialog(TfrmKnowledge& form, platform::Prompts& prompts, QWidget* parent = nullptr);
  ~KnowledgeDialog() override;
  Ui::TfrmKnowledge& Widgets() { return *ui_; }
  platform::GridView& Grid() { return *advgrid_; }
  QLabel* StatusPanel(int index) const { return panels_[index]; }

 private:
  TfrmKnowledge& form_;
  platform::Prompts& prompts_;
  std::unique_ptr<Ui::TfrmKnowledge> ui_;
  platform::GridView* advgrid_ = nullptr;
  platform::TreeWidgetAdapter* tree_ = nullptr;
  QLabel* panels_[2] = {nullptr, nullptr};
};

}  // namespace app
