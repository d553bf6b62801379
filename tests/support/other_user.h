// Another user on this machine, for tests that run as root: a child process that takes that
// user's IDs before it acts, such as one that holds a folder's lock for as long as the test wants.
#pragma once

#include <functional>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

// IDs that no account of the machine needs to have.
constexpr uid_t kStranger = 4321;
constexpr gid_t kStrangersGroup = 4322;

// Runs `work` in a child that has become `user` with the primary group `group` and the further
// `groups`; true when the child could become that user and `work` returned true.
inline bool as_user(uid_t user, gid_t group, const std::vector<gid_t>& groups, const std::function<bool()>& work)
{
    const pid_t child = fork();
    if (child == 0) {
        const bool became = setgroups(groups.size(), groups.data()) == 0 && setgid(group) == 0 && setuid(user) == 0;
        _exit(became && work() ? 0 : 1);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A process of the stranger's that holds the lock of a folder (flock, LOCK_EX or LOCK_SH) from its
// construction until it ends.
class FolderLockHolder {
public:
    FolderLockHolder(const char* folder, int how)
    {
        int ready[2] = {-1, -1};
        if (pipe(ready) != 0 || pipe(release_) != 0) {
            return;
        }
        child_ = fork();
        if (child_ == 0) {
            close(ready[0]);
            close(release_[1]);
            const int held = open(folder, O_RDONLY | O_DIRECTORY);
            const bool locked = held >= 0 && setgid(kStrangersGroup) == 0 && setuid(kStranger) == 0 &&
                                flock(held, how) == 0;
            if (locked && write(ready[1], "x", 1) == 1) {
                char byte = 0;
                while (read(release_[0], &byte, 1) > 0) {
                }
            }
            _exit(0);
        }
        close(ready[1]);
        close(release_[0]);
        char byte = 0;
        holding_ = child_ > 0 && read(ready[0], &byte, 1) == 1;
        close(ready[0]);
    }
    ~FolderLockHolder()
    {
        close(release_[1]);
        if (child_ > 0) {
            waitpid(child_, nullptr, 0);
        }
    }
    FolderLockHolder(const FolderLockHolder&) = delete;
    FolderLockHolder& operator=(const FolderLockHolder&) = delete;

    // Whether the lock is held by the stranger's process.
    [[nodiscard]] bool holding() const { return holding_; }

private:
    int release_[2] = {-1, -1};
    pid_t child_ = -1;
    bool holding_ = false;
};

}  // namespace testing_support
