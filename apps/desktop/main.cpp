/*
 * Hands the process arguments to run_main and returns its exit status.
 */
#include "apps/desktop/app.h"
#include "apps/desktop/switches.h"

int main(int argc, char** argv) {
  return quorvix::desktop::run_main(quorvix::desktop::arguments_of(argc, argv));
}
