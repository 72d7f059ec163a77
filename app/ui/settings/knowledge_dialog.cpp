// The knowledge browser's view.
#include "app/ui/settings/knowledge_dialog.h"

#include <QStatusBar>
#include <QToolButton>

#include "app/data/guarded.h"
#include "app/ui/common/dialog_support.h"
#include "app/ui/common/drawn_icons.h"
#include "platform/ui/qt/grid_view.h"
#include "platform/ui/qt/qt_text.h"
#include "platform/ui/qt/tree_view.h"
#include "ui_knowledge.h"

namespace app {

// Shows the knowledge form through two adapters, one joining its grid and one its topic tree to
// widgets of the dialog. A change reported by the form's tree goes through the onChange hook to
// tvknowledgeChange, run under Guarded. FormShow comes last, when the adapters and the hook are
// already in place to follow what it does to the form.
KnowledgeDialog::KnowledgeDialog(TfrmKnowledge& form, platform::Prompts& prompts, QWidget* parent)
    : QDialog(parent), form_(form), prompts_(prompts), ui_(std::make_unique<Ui::TfrmKnowledge>()) {
  ui_->setupUi(this);
  ui_->SpeedButton1->setIcon(MakeIcon(DrawnIcon::Find));
  ui_->lblList->setStyleSheet(QStringLiteral("font-weight: bold; color: #2c4a70;"));
  advgrid_ = new platform::GridView(form_.advgrid, ui_->advgrid_host);
  advgrid_->setObjectName(QStringLiteral("advgrid"));
  ui_->advgridLayout->addWidget(advgrid_);
  tree_ = new platform::TreeWidgetAdapter(form_.tvknowledge, ui_->tvknowledge);
  ui_->splitter->setStretchFactor(0, 0);
  ui_->splitter->setStretchFactor(1, 1);
  ui_->splitter->setSizes({200, 700});
  panels_[0] = new QLabel(ui_->StatusBar1);
  panels_[0]->setFixedWidth(80);
  panels_[1] = new QLabel(platform::ToQString(TfrmKnowledge::kStatusText), ui_->StatusBar1);
  for (QLabel* panel : panels_) {
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setFrameShadow(QFrame::Sunken);
  }
  ui_->StatusBar1->addWidget(panels_[0]);
  ui_->StatusBar1->addWidget(panels_[1], 1);
  form_.tvknowledge.onChange = [this](platform::TreeNode*) {
    Guarded(ErrorPrompts(), [this] { form_.tvknowledgeChange(prompts_); });
  };
  connect(ui_->SpeedButton1, &QToolButton::clicked, this, [this] { form_.SpeedButton1Click(); });
  Guarded(ErrorPrompts(), [this] { form_.FormShow(); });
}

// The form outlives the dialog and its hook captures `this`, so the hook must be cleared here. The
// adapters are deleted by hand while the form and the widgets they refer to still exist.
KnowledgeDialog::~KnowledgeDialog() {
  form_.tvknowledge.onChange = nullptr;
  delete advgrid_;
  delete tree_;
}

}  // namespace app
