/*
 * Turns a stored column into the name its user sees on the form, and words the message for a text
 * that is too long. A fixed table is searched from the top and the first fitting row wins, so its
 * order carries meaning. A column without a row gives an empty caption, and the message builder
 * has its own wording for that case. The data module uses both when it refuses a text.
 */
#include "app/data/field_captions.h"

#include "platform/db/names.h"

namespace app {

namespace field_captions {

// Rows that name a table must stand ahead of rows for any table with the same column. FMemo of
// lxmaterial finds 材料说明 in its own row; were the general fmemo row first, it would come out as 注释.
struct Caption {
  const char* table;  // nullptr: any table
  const char* column;
  const char* caption;
};

// Every text column a form stores, by the caption of its edit or grid
// column. Tables only the program itself fills (grid layouts, material
// composition, hints, knowledge) have none.
constexpr Caption kCaptions[] = {
    {"lxproductclass", "FName", "名称"},
    {"lxmaterial", "FName", "材料简称"},
    {"lxmaterial", "FAllName", "材料全称"},
    {"lxmaterial", "FEngName", "英文名称"},
    {"lxmaterial", "FMidu", "密度"},
    {"lxmaterial", "FUnit", "单位"},
    {"lxmaterial", "FMemo", "材料说明"},
    {"lxunit", "FName", "单位"},
    {"lxstandard", "FName", "产品标准"},
    {"lxstandard", "FMemo", "说明"},
    {"lxprintpara", "FName", "参数名称"},
    {"lxprintpara", "FValue", "打印文本"},
    {"pisysparameter", "fname", "参数名称"},
    {"pisysparameter", "fparameter", "用户"},
    {"lxchangeprice", "ftime", "变更时间"},
    {"lxchangeprice", "fuser", "操作用户"},
    {"lxchangeprice", "fmatname", "材料名称"},
    {"lxchangeprice", "foldprice", "变更前价格"},
    {"lxchangeprice", "fnewprice", "变更后价格"},
    {"lxquote", "FCustomer", "客户名称"},
    {"lxquote", "FPhone", "电话"},
    {"lxquote", "FFax", "传真"},
    {"lxquote", "FDescription", "说明"},
    {"lxquote", "FModel", "型号"},
    {"lxquote", "FGuige", "规格"},
    {"lxquote", "FUnit", "单位"},
    {"lxquote", "FEntryDescription", "行备注"},
    {"picuslink", "fname", "客户名称"},
    {"picuslink", "fgroup", "分组"},
    {"picuslink", "fphone", "电话"},
    {"picuslink", "ffax", "传真"},
    {"picuslink", "flinker", "联系人"},
    {"picuslink", "flinkerphone", "联系电话"},
    {"picuslink", "faddress", "地址"},
    {"picuslink", "fcountry", "国家"},
    {"picuslink", "fprovince", "省份"},
    {"picuslink", "fcity", "城市"},
    {"picuslink", "fpostcode", "邮编"},
    {"picuslink", "ffaren", "法人"},
    {"picuslink", "fkaihuhang", "开户行"},
    {"picuslink", "femployees", "员工人数"},
    {"picuslink", "fregamount", "注册资本"},
    {"picuslink", "fannualsale", "年营业额"},
    {"picuslink", "fyingyezhizhao", "营业执照"},
    {"picuslink", "fzhanghao", "帐号"},
    {"picuslink", "fshuihao", "税号"},
    {"picuslink", "fhangye", "行业"},
    {"picuslink", "fiso", "ISO编号"},
    {"picuslink", "fhttp", "网址"},
    {"picuslink", "femail", "邮件"},
    {"picuslink", "ffirstdate", "初次交易日期"},
    {"piperlink", "fname", "姓名"},
    {"piperlink", "fgroup", "联系人分组"},
    {"piperlink", "fchenghu", "称呼"},
    {"piperlink", "fsex", "性别"},
    {"piperlink", "fnickname", "昵称"},
    {"piperlink", "fprovince", "省份"},
    {"piperlink", "fcity", "城市"},
    {"piperlink", "faddress", "住址"},
    {"piperlink", "fpostcode", "邮编"},
    {"piperlink", "ffamilyphone", "住宅电话"},
    {"piperlink", "fxiaolingtong", "小灵通"},
    {"piperlink", "fmobile", "手机"},
    {"piperlink", "fblog", "博客"},
    {"piperlink", "fperhttp", "网址"},
    {"piperlink", "fcompany", "公司"},
    {"piperlink", "fdepartment", "部门"},
    {"piperlink", "fduty", "职位"},
    {"piperlink", "fofficephone", "电话"},
    {"piperlink", "fofficefax", "传真"},
    {"piperlink", "fhttp", "网址"},
    {"piperlink", "fcompanyaddress", "地址"},
    {"piperlink", "fpeiou", "配偶"},
    {"piperlink", "fbirthday", "生日"},
    {"piperlink", "fchengyuan", "成员"},
    {"piperlink", "fmemory", "纪念日"},
    {"piperlink", "ffirstdate", "初次相识日"},
    {"piperlink", "faihao", "爱好"},
    {"piperlink", "ftechang", "特长"},
    {"piperlink", "femail", "邮件"},
    {"piperlink", "fqq", "ＱＱ"},
    {"piperlink", "fmsn", "MSN"},
    {nullptr, "fadddate", "添加日期"},
    {nullptr, "fmemo", "注释"},
    {nullptr, "FGuige", "规格"},  // the five consumption tables
};

}  // namespace field_captions

// A column such as fmemo of picuslink has no row of its own, so the search runs on to the general
// row and gives 注释. The general rows answer for any table name, even one no other row mentions.
std::string FieldCaption(std::string_view table, std::string_view column) {
  for (const field_captions::Caption& caption : field_captions::kCaptions) {
    if (caption.table != nullptr && !platform::SameName(caption.table, table)) continue;
    if (platform::SameName(caption.column, column)) return caption.caption;
  }
  return {};
}

// The width is a byte count and is shown as it stands, so it may allow fewer characters than the
// number suggests. The field 电话 with width 20 gives 【电话】过长，最多可输入20个字节。
std::string TextTooLongText(std::string_view field, int32_t width) {
  // An empty caption would leave bare brackets in the message, so a general subject takes its
  // place.
  const std::string subject = field.empty() ? std::string("输入的内容") : "【" + std::string(field) + "】";
  return subject + "过长，最多可输入" + std::to_string(width) + "个字节。";
}

}  // namespace app
