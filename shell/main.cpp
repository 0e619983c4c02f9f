/*
 * Hands the process to run_app, whose result becomes the exit status.
 */
#include "app.hpp"

int main(int argc, char** argv) { return keldra::shell::run_app(argc, argv); }
