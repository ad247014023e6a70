/* load-plugin <library> <entry point>
 *
 * Loads a plug-in's shared library as a host would (every symbol resolved now) and looks up
 * its entry point, without calling it. Exits 0 when both succeed, 1 saying what failed. Built
 * by scripts/fresh-system and run inside a machine that has only the plug-in's runtime
 * packages, where a missing library shows at once. */
#include <dlfcn.h>
#include <stdio.h>

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        fprintf (stderr, "usage: load-plugin <library> <entry point>\n");
        return 2;
    }

    void* library = dlopen (argv[1], RTLD_NOW | RTLD_LOCAL);

    if (library == NULL)
    {
        printf ("load-plugin: %s does not load: %s\n", argv[1], dlerror());
        return 1;
    }

    if (dlsym (library, argv[2]) == NULL)
    {
        printf ("load-plugin: %s has no %s\n", argv[1], argv[2]);
        return 1;
    }

    printf ("load-plugin: %s loads, and has %s\n", argv[1], argv[2]);
    return 0;
}
