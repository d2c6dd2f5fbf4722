"""A private desktop for reading Vorn's accessibility tree: an X server
(Xvfb), a session bus, the accessibility bus (at-spi2-core's launcher and
registry) and a tray host (trayer, stalonetray or tint2), and the real program in a folder of its
own with its options, home and runtime folder. Every process started here is
ended by its id when the session ends."""

import os
import select
import shutil
import signal
import subprocess
import tempfile
import time


def wait_until(what, timeout=15.0, step=0.05):
    """Polls what() until it gives something true, for at most timeout seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = what()
        if value or time.monotonic() > deadline:
            return value
        time.sleep(step)


def _read_line(fd, timeout):
    line = b""
    deadline = time.monotonic() + timeout
    while not line.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            break
        chunk = os.read(fd, 256)
        if not chunk:
            break
        line += chunk
    return line.decode().strip()


class Session:
    def __init__(self, binary):
        self.dir = tempfile.mkdtemp(prefix="vorn-a11y-")
        self.processes = []
        try:
            self._start(binary)
        except BaseException:
            self.close()
            raise

    def _spawn(self, argv, **kwargs):
        process = subprocess.Popen(argv, env=kwargs.pop("env", self.env), start_new_session=True, **kwargs)
        self.processes.append(process)
        return process

    def _start(self, binary):
        d = self.dir
        app = os.path.join(d, "app")
        os.makedirs(app)
        built = os.path.dirname(binary)
        shutil.copy(binary, os.path.join(app, "Vorn"))
        for name in ("vorn-program.so", "Vorn.chm"):
            shutil.copy(os.path.join(built, name), app)
        shutil.copytree(os.path.join(built, "help"), os.path.join(app, "help"))
        self.app = os.path.join(app, "Vorn")
        for sub in ("home", "bin", "out/sub/deeper"):
            os.makedirs(os.path.join(d, sub))
        run = os.path.join(d, "run")
        os.mkdir(run, 0o700)
        self.destination = os.path.join(d, "out") + "/"
        with open(os.path.join(app, "Vorn.ini"), "w") as options:
            options.write(f"[Opcoes]\nDestino={self.destination}\nQualidade=70\n")
        # Nothing of the machine's desktop opens: the help is only recorded.
        opener = os.path.join(d, "bin/xdg-open")
        with open(opener, "w") as script:
            script.write(f'#!/bin/sh\necho "$*" >> "{d}/opened.txt"\n')
        os.chmod(opener, 0o755)

        base = {k: v for k, v in os.environ.items() if k in ("PATH", "LANG", "LC_ALL", "TERM")}
        base["PATH"] = os.path.join(d, "bin") + ":" + base.get("PATH", "/usr/bin:/bin")
        self.env = base

        reader, writer = os.pipe()
        self._spawn(["Xvfb", "-displayfd", str(writer), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                     "-noreset"], pass_fds=[writer], stderr=subprocess.DEVNULL)
        os.close(writer)
        number = _read_line(reader, 60)
        os.close(reader)
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.env["DISPLAY"] = ":" + number

        reader, writer = os.pipe()
        self._spawn(["dbus-daemon", "--session", "--nofork", "--print-address=" + str(writer)], pass_fds=[writer])
        os.close(writer)
        address = _read_line(reader, 20)
        os.close(reader)
        if not address:
            raise RuntimeError("the session bus did not start")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address

        # The accessibility bus, and the registry on it, started here rather
        # than by the session bus, so that they end with the test.
        self._spawn(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately", "--a11y=1"])
        self.a11y_address = wait_until(self._a11y_address, 20)
        if not self.a11y_address:
            raise RuntimeError("the accessibility bus did not start")
        self.env["AT_SPI_BUS_ADDRESS"] = self.a11y_address
        self._spawn(["/usr/libexec/at-spi2-registryd", "--use-gnome-session=0"], stderr=subprocess.DEVNULL)

        # The tray host: the first XEmbed host the release has, as the other
        # tests choose it (tests/support/VirtualDesktop.cpp).
        if shutil.which("trayer"):
            tray = ["trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "32"]
        elif shutil.which("stalonetray"):
            tray = ["stalonetray", "-c", "/dev/null", "-i", "32", "--geometry", "1x1-0+0", "--grow-gravity", "E"]
        else:
            subprocess.run(["xprop", "-root", "-f", "_NET_NUMBER_OF_DESKTOPS", "32c", "-set",
                            "_NET_NUMBER_OF_DESKTOPS", "1"], env=self.env, check=True)
            tray = ["tint2", "-c", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                                                "tray.tint2rc")]
        self._spawn(tray, stderr=subprocess.DEVNULL)
        self.vorn_env = dict(self.env, HOME=os.path.join(d, "home"), XDG_RUNTIME_DIR=run,
                             QT_QPA_PLATFORM="xcb",
                             QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        self.vorn_env.pop("AT_SPI_BUS_ADDRESS")

    def _a11y_address(self):
        result = subprocess.run(["gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path",
                                 "/org/a11y/bus", "--method", "org.a11y.Bus.GetAddress"],
                                env=self.env, capture_output=True, text=True, timeout=10)
        if result.returncode != 0:
            return None
        # ('unix:path=...,guid=...',)
        return result.stdout.strip()[2:-3] or None

    def start_vorn(self):
        return self._spawn([self.app], env=self.vorn_env)

    def command(self, *args, timeout=20):
        """Runs the program with args to its end: (exit code, stdout, stderr)."""
        result = subprocess.run([self.app, *args], env=self.vorn_env, capture_output=True, text=True,
                                timeout=timeout)
        return result.returncode, result.stdout, result.stderr

    def xdotool(self, *args):
        subprocess.run(["xdotool", *args], env=self.env, check=True, timeout=20)

    def close(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                try:
                    os.killpg(process.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    os.killpg(process.pid, signal.SIGKILL)
                    process.wait()
        shutil.rmtree(self.dir, ignore_errors=True)
