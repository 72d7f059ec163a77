// The names and numbers of the day, shared by its phases.
#pragma once

#include <QString>

namespace e2e {

// Values the steps type into the program and then use again as the expected result, so input and
// check cannot drift apart. The SQL rows in phase_a_end.cpp spell several of them out as literals,
// so change both together.
inline const QString kClass = QStringLiteral("电力电缆");
inline const QString kModel = QStringLiteral("YJV-T");
inline const QString kConductorClass = QStringLiteral("导体");
inline const QString kInsulationClass = QStringLiteral("绝缘");
inline const QString kCopper = QStringLiteral("铜");
inline const QString kPvc = QStringLiteral("PVC");
inline const QString kUnit = QStringLiteral("公斤");
inline const QString kSpecSmall = QStringLiteral("3×2.5");
inline const QString kSpecLarge = QStringLiteral("4×16");
inline const QString kCustomerClass = QStringLiteral("华东");
inline const QString kCustomer = QStringLiteral("上海'申--电线厂");
inline const QString kPhone = QStringLiteral("021-5566'7788");
inline const QString kFax = QStringLiteral("021-5566-7799");

}  // namespace e2e
