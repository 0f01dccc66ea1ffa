/* Fails to compile, since the name main returns is never declared. */
int main(void) {
  return undeclared_name;
}
