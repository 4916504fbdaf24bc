#include "front/run.hpp"
#include "platform/process.hpp"

int main(int argc, char** argv) {
    platform::process_init();
    int status = front::run(argc - 1, argv + 1);
    platform::process_exit(status);
}
