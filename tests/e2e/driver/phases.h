// The phases of the day: each a table of steps run against one start of the
// program (phase C runs the program itself, twice).
#pragma once

#include <vector>

#include "tests/e2e/driver/driver.h"

namespace e2e {

// Phase A, by topic.
std::vector<Step> PhaseAStartSteps();      // start and login
std::vector<Step> PhaseACatalogueSteps();  // catalogue, materials, composition, specifications
std::vector<Step> PhaseAQuoteSteps();      // customer, quote
std::vector<Step> PhaseAFileSteps();       // export, import
std::vector<Step> PhaseAAdminSteps();      // settings, backup and restore, second instance
std::vector<Step> PhaseAEndSteps();        // close, and the rows the day wrote
std::vector<Step> CloseSteps();            // close
std::vector<Step> PhaseBSteps();
// Phase C: the driver starts itself as the program with --login-gate.
std::vector<Step> PhaseCSteps();
// The child of phase C: gives up the login by `how` ("esc" or "close");
// prints one report line; returns the start routine's exit code.
int RunLoginGateChild(int argc, char** argv, const QString& how);

// What the main window shows for a specification of YJV-T after a click on
// its row (the model chosen first): the price panel's total.
Task<QString> SpecPrice(QWidget* main, QString spec);
// 铜's price in the materials register (opened and closed again).
Task<QString> CopperPriceShown(QWidget* main);
// Phase B's checks of what the day stored (between its login and close).
std::vector<Step> PhaseBDataSteps();

// Files of the data folder after a run.
void ExpectNoJournal();

}  // namespace e2e
