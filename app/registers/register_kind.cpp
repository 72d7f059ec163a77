// The two register configurations.
#include "app/registers/register_kind.h"

#include <stdexcept>

namespace app {

namespace register_kind {

using C = FieldControl;

// Describes the customer and contact registers as data, so that one window class and one editor
// class serve both. Each builder fills a RegisterConfig by position, table name, texts, editor
// pages, fields and written columns together. RegisterConfigOf builds both once and hands out
// references, which the window and the editor keep as members. The window passes the delete
// questions to FillIn to put a name into them, and the editor uses FieldOfColumn to find the field
// it must focus.
RegisterConfig Customers() {
  return RegisterConfig{
      RegisterKind::Customers,
      "TfrmCustomer",
      "客户资料",
      "picuslink",
      "tvcustomer",
      {"新增客户分类", "编辑客户分类", "删除客户分类"},
      "   客户名单列表",
      "sbAddGuige",
      "新增客户",
      "sbdeleteGuige",
      "删除客户",
      "确实要删除客户分类【|】吗？",
      "客户分类【|】下存在客户名单，不能删除此客户分类！",
      "确实要删除客户【|】吗？",
      "客户清单",
      "TfrmModCustomer",
      "客户资料",
      "请输入【客户名称】。",
      true,
      {"基本信息", "详细资料", "  注    释  "},
      {
          {0, C::Combo, "分组:", "fgroup", {}},
          {0, C::Edit, "客户名称:", "fname", {}},
          {0, C::Edit, "电        话:", "fphone", {}},
          {0, C::Edit, "传        真:", "ffax", {}},
          {0, C::Edit, "联  系  人:", "flinker", {}},
          {0, C::Edit, "联系电话:", "flinkerphone", {}},
          {0, C::Edit, "地        址:", "faddress", {}},
          {0, C::Edit, "国家:", "fcountry", {}},
          {0, C::Edit, "省份:", "fprovince", {}},
          {0, C::Edit, "城市:", "fcity", {}},
          {0, C::Edit, "邮编:", "fpostcode", {}},
          {1, C::Edit, "法        人:", "ffaren", {}},
          {1, C::Edit, "开  户  行:", "fkaihuhang", {}},
          {1, C::Edit, "员工人数:", "femployees", {}},
          {1, C::Edit, "注册资本:", "fregamount", {}},
          {1, C::Edit, "年营业额:", "fannualsale", {}},
          {1, C::Edit, "营业执照:", "fyingyezhizhao", {}},
          {1, C::Edit, "帐号:", "fzhanghao", {}},
          {1, C::Edit, "税号:", "fshuihao", {}},
          {1, C::Edit, "行业:", "fhangye", {}},
          {1, C::Edit, "ISO编号:", "fiso", {}},
          {1, C::Edit, "网址:", "fhttp", {}},
          {1, C::Edit, "邮件:", "femail", {}},
          {1, C::Edit, "初次交易日期:", "ffirstdate", {}},
          {2, C::Memo, "注释:", "fmemo", {}},
      },
      {"fparentid", "fgroup", "fname", "faddress", "fpostcode", "fphone", "ffax", "fcity", "fprovince",
       "fcountry", "flinker", "flinkerphone", "ffaren", "fyingyezhizhao", "fkaihuhang", "fzhanghao", "fshuihao",
       "femail", "femployees", "fregamount", "fannualsale", "fhangye", "ffirstdate", "fiso", "fhttp", "fmemo"},
  };
}

// Each field starts with its page, counted from 0 in the list of page titles: four titles here, so
// 0 to 3. The last list names the columns a save writes. It must begin with fparentid, and each
// later name needs a field, or the editor's lookup throws; a field left out of it would be shown
// but not stored. Labels may repeat, as fperhttp and fhttp do, so the column name is what
// identifies a field.
RegisterConfig Contacts() {
  // The values go by position: adding or moving one means changing the other builder and the
  // struct in step.
  return RegisterConfig{
      RegisterKind::Contacts,
      "TfrmLinker",
      "联系人资料",
      "piperlink",
      "tvlinker",
      {"新增联系人分类", "编辑联系人分类", "删除联系人分类"},
      "   联系人名单列表",
      "sbAddLinker",
      "新增联系人",
      "sbdeleteLinker",
      "删除联系人",
      "确实要删除联系人分类【|】吗？",
      "联系人分类【|】下存在联系人名单，不能删除此联系人分类！",
      "确实要删除联系人【|】吗？",
      "联系人清单",
      "TfrmModLinker",
      "联系人资料",
      "请输入【姓名】。",
      false,
      {"基本信息", "工作信息", "私人信息", "  注    释  "},
      {
          {0, C::Edit, "姓名:", "fname", {}},
          {0, C::Combo, "性别:", "fsex", {"男", "女"}},
          {0, C::Edit, "昵称:", "fnickname", {}},
          {0, C::Edit, "手机:", "fmobile", {}},
          {0, C::Edit, "小灵通:", "fxiaolingtong", {}},
          {0, C::Combo, "省份:", "fprovince", {}},
          {0, C::Combo, "称呼:", "fchenghu", {}},
          {0, C::Combo, "城市:", "fcity", {}},
          {0, C::Edit, "住 宅  电 话:", "ffamilyphone", {}},
          {0, C::Edit, "住址:", "faddress", {}},
          {0, C::Edit, "博客:", "fblog", {}},
          {0, C::Edit, "网址:", "fperhttp", {}},
          {0, C::Edit, "邮编:", "fpostcode", {}},
          {0, C::Combo, "联系人分组:", "fgroup", {}},
          {1, C::Edit, "公司:", "fcompany", {}},
          {1, C::Edit, "部门:", "fdepartment", {}},
          {1, C::Edit, "职位:", "fduty", {}},
          {1, C::Edit, "电话:", "fofficephone", {}},
          {1, C::Edit, "传真:", "fofficefax", {}},
          {1, C::Edit, "地址:", "fcompanyaddress", {}},
          {1, C::Edit, "网址:", "fhttp", {}},
          {2, C::Edit, "配偶:", "fpeiou", {}},
          {2, C::Edit, "成员:", "fchengyuan", {}},
          {2, C::Edit, "生日:", "fbirthday", {}},
          {2, C::Edit, "纪念日:", "fmemory", {}},
          {2, C::Edit, "初次相识日:", "ffirstdate", {}},
          {2, C::Edit, "邮件:", "femail", {}},
          {2, C::Edit, "ＱＱ:", "fqq", {}},
          {2, C::Edit, "MSN:", "fmsn", {}},
          {2, C::Edit, "爱好:", "faihao", {}},
          {2, C::Edit, "特长:", "ftechang", {}},
          {3, C::Memo, "注释:", "fmemo", {}},
      },
      {"fparentid", "fgroup", "fname", "fchenghu", "fsex", "fnickname", "fprovince", "fcity", "faddress",
       "fpostcode", "ffamilyphone", "fxiaolingtong", "fmobile", "fblog", "fperhttp", "fcompany", "fdepartment",
       "fduty", "fofficephone", "fofficefax", "fhttp", "fcompanyaddress", "fpeiou", "fbirthday", "fchengyuan",
       "fmemory", "ffirstdate", "faihao", "ftechang", "femail", "fqq", "fmsn", "fmemo"},
  };
}

}  // namespace register_kind

const RegisterConfig& RegisterConfigOf(RegisterKind kind) {
  // Built on the first call, both together, and kept until the program ends, so the references the
  // forms hold stay valid.
  static const RegisterConfig customers = register_kind::Customers();
  static const RegisterConfig contacts = register_kind::Contacts();
  switch (kind) {
    case RegisterKind::Customers: return customers;
    case RegisterKind::Contacts: return contacts;
  }
  // A kind without a case has no configuration to refer to, so the call throws instead of
  // returning.
  throw std::invalid_argument("unknown register");
}

// Replaces the first '|' of the pattern with the name: "确实要删除客户【|】吗？" and "甲" give "确实要删除客户【甲】吗？".
// A '|' inside the name stays as it is, and a pattern without one comes back unchanged.
std::string FillIn(const char* pattern, std::string_view name) {
  std::string text(pattern);
  const size_t at = text.find('|');
  if (at != std::string::npos) text.replace(at, 1, name);
  return text;
}

// Compares the text exactly, case included, so "fname" is found and "FName" is not. The pointer
// leads into the configuration's own list; a column without a field, such as fparentid, gives
// null, which the caller must rule out before using it.
const RecordField* FieldOfColumn(const RegisterConfig& config, std::string_view column) {
  for (const RecordField& field : config.fields) {
    if (column == field.column) return &field;
  }
  return nullptr;
}

}  // namespace app
