#include "startup.h"

int main(int argc, char** argv) { ServerMain(argc, argv); }
