// PLACEHOLDER: replaced by the hardware bus work.
int main() { return 1; }
