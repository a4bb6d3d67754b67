/*
 * Process start-up runs before the client, and main returns 0 once run() returns.
 */
#include "app/src/run.h"
#include "support/process/startup.h"

int main() {
    support::process::process_startup();
    client_kavo_lib::run();
    return 0;
}
