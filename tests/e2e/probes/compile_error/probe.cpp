// Does not compile: the main job's build step must show why.
int main() {
    return probe_name_that_is_not_declared;
}
