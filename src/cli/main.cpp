#include <cstdio>
int main() { std::puts("photomend-cli"); return 0; }
