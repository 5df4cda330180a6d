// The program that each layer check links: every object of one layer, with
// only the layers below it. It does nothing; that it links is the check.
int main() { return 0; }
