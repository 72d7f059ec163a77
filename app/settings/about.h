// TFRMABOUT ("关于"): the product, its version and user, and the maker's
// contact lines; about.jpg beside the program when present.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace app {

class TFRMABOUT {
 public:
  static constexpr std::string_view kCaption = "关于";
  static constexpr std::string_view kIntroduction =
      "本系统面向电线电缆生产厂家和业务人员：按原材料价格和各规格的材料消耗定额，"
      "快速算出产品成本与报价，并生成、保存和打印报价单。";
  // The lower panel; the first line is the link to the maker's site.
  static constexpr std::string_view kContactLines[] = {"岚丘科技网站", "如有意见和建议，欢迎与我们联系。"};

  // The five lines of the information label.
  std::vector<std::string> linfo;
  std::string LogoFile;  // about.jpg beside the program, or empty

  void FormShow();
  // The label's text: the lines, each ended by a line break.
  std::string InfoText() const;
};

}  // namespace app
