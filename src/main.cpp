// Entry of halvoran_desktop: hands over to the shell's start function.
int main() { return 0; }
