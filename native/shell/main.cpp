// ruvo: the desktop program. It takes no arguments of its own; a room-join link may come as
// its one argument.
#include "shell/startup.h"

int main(int argc, char** argv) {
    ruvo::gtk::run_program(argc, argv);
}
