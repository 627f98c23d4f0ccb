// velorn: the console on the G2 attached by USB, through the system's libusb 0.1.
#include "VelornApplication.h"

int main(int argc, char** argv) { return VelornMain(argc, argv, "velorn", nullptr); }
