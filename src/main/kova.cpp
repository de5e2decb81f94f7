// kova: the shell in a terminal.
int main() {
  return 0;
}
