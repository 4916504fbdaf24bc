#include "front/run.hpp"
#include "platform/process.hpp"

int main(int argc, char** argv) {
    platform::process_init();
    front::Options options;
    base::Status status = front::run(options, argc - 1, argv + 1);
    platform::process_exit(base::exit_code(status));
}
