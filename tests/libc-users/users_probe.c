/* Runs the user database calls its arguments name and prints one line for each:
 *
 *   uid N, name S        getpwuid, getpwnam
 *   ent, set, end        getpwent, setpwent, endpwent
 *   grgid N, grnam S     getgrgid, getgrnam
 *   login                getlogin
 *   login_r SIZE         getlogin_r into a buffer of SIZE bytes
 *   uid_r N SIZE, name_r S SIZE, grgid_r N SIZE, grnam_r S SIZE
 *                        the reentrant lookups with a buffer of SIZE bytes
 *
 * An entry prints as "name|password|uid|gid|comment|home|shell", a group as
 * "name|password|gid|member,...", no result as "none", a failure as "error N". */
#include <grp.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void show_user(const struct passwd* pw) {
  if (pw == NULL) {
    printf("none\n");
    return;
  }
  printf("%s|%s|%u|%u|%s|%s|%s\n", pw->pw_name, pw->pw_passwd, pw->pw_uid, pw->pw_gid, pw->pw_gecos,
         pw->pw_dir, pw->pw_shell);
}

static void show_group(const struct group* gr) {
  if (gr == NULL) {
    printf("none\n");
    return;
  }
  printf("%s|%s|%u|", gr->gr_name, gr->gr_passwd, gr->gr_gid);
  for (char** member = gr->gr_mem; *member != NULL; ++member) {
    printf("%s%s", member == gr->gr_mem ? "" : ",", *member);
  }
  printf("\n");
}

/* Aligned, so that the sizes the table gives leave the member list aligned too. */
static char big_buffer[4096] __attribute__((aligned(16)));

static void show_user_r(int error, const struct passwd* result) {
  if (error != 0) {
    printf("error %d\n", error);
  } else {
    show_user(result);
  }
}

static void show_group_r(int error, const struct group* result) {
  if (error != 0) {
    printf("error %d\n", error);
  } else {
    show_group(result);
  }
}

/* The reentrant lookups; the buffer is the end of a larger one, so that writing past
 * SIZE shows as a changed guard byte. */
static int reentrant(const char* command, const char* key, size_t size) {
  if (size > sizeof big_buffer - 1) size = sizeof big_buffer - 1;
  memset(big_buffer, '#', sizeof big_buffer);
  char* buf = big_buffer + sizeof big_buffer - 1 - size;
  struct passwd pw;
  struct passwd* user = NULL;
  struct group gr;
  struct group* group = NULL;
  if (strcmp(command, "uid_r") == 0) {
    int error = getpwuid_r((uid_t)strtoul(key, NULL, 10), &pw, buf, size, &user);
    show_user_r(error, user);
  } else if (strcmp(command, "name_r") == 0) {
    int error = getpwnam_r(key, &pw, buf, size, &user);
    show_user_r(error, user);
  } else if (strcmp(command, "grgid_r") == 0) {
    int error = getgrgid_r((gid_t)strtoul(key, NULL, 10), &gr, buf, size, &group);
    show_group_r(error, group);
  } else if (strcmp(command, "grnam_r") == 0) {
    int error = getgrnam_r(key, &gr, buf, size, &group);
    show_group_r(error, group);
  } else {
    return 0;
  }
  if (big_buffer[sizeof big_buffer - 1] != '#') printf("overrun\n");
  return 1;
}

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const char* command = argv[i];
    const char* arg = i + 1 < argc ? argv[i + 1] : "";
    if (strcmp(command, "uid") == 0) {
      show_user(getpwuid((uid_t)strtoul(arg, NULL, 10)));
      ++i;
    } else if (strcmp(command, "name") == 0) {
      show_user(getpwnam(arg));
      ++i;
    } else if (strcmp(command, "ent") == 0) {
      show_user(getpwent());
    } else if (strcmp(command, "set") == 0) {
      setpwent();
      printf("set\n");
    } else if (strcmp(command, "end") == 0) {
      endpwent();
      printf("end\n");
    } else if (strcmp(command, "grgid") == 0) {
      show_group(getgrgid((gid_t)strtoul(arg, NULL, 10)));
      ++i;
    } else if (strcmp(command, "grnam") == 0) {
      show_group(getgrnam(arg));
      ++i;
    } else if (strcmp(command, "login") == 0) {
      const char* name = getlogin();
      printf("%s\n", name != NULL ? name : "none");
    } else if (strcmp(command, "login_r") == 0) {
      char buf[128];
      size_t size = strtoul(arg, NULL, 10);
      int error = getlogin_r(buf, size < sizeof buf ? size : sizeof buf);
      if (error == 0) {
        printf("%s\n", buf);
      } else {
        printf("error %d\n", error);
      }
      ++i;
    } else if (i + 2 < argc && reentrant(command, arg, strtoul(argv[i + 2], NULL, 10))) {
      i += 2;
    } else {
      printf("unknown command %s\n", command);
      return 2;
    }
  }
  return 0;
}
