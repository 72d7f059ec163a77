// quote: the cable quotation program.
#include "app/ui/startup/start_program.h"

int main(int argc, char** argv) { return app::StartProgram(argc, argv); }
