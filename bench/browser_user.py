"""Who the benchmark's own browsers run as, so that both sides pay for the
same sandbox as webcrate's browser. Run by root, that is `nobody` with the
sandbox on (webcrate's own runs as a uid of its own, in the same sandbox);
otherwise the caller itself."""
import os
import pwd


def launch_as(profile):
    """Extra command-line arguments and subprocess keyword arguments for a
    browser whose profile folder is `profile` (handed to the user)."""
    if os.geteuid() != 0:
        return [], {}
    try:
        nobody = pwd.getpwnam("nobody")
    except KeyError:
        return ["--no-sandbox"], {}  # as webcrate does where no such user exists
    os.chown(profile, nobody.pw_uid, nobody.pw_gid)
    return [], {"user": nobody.pw_uid, "group": nobody.pw_gid, "extra_groups": []}
