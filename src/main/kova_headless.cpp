// kova-headless: the shell on the headless front end, driven by tests and benchmarks.
int main() { return 0; }
