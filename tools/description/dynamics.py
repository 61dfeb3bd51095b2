"""Rigid-body dynamics of the 6R arms in NumPy, written apart from libzemo: recursive
Newton-Euler with rotor (armature) inertia and a payload on the flange, the mass matrix column by
column, and a port of the documented VTL joint-friction law.

Dynamic parameters are the form-0 vector (tag first, then per link m, m cx, m cy, m cz, XX, XY,
XZ, YY, YZ, ZZ in DH frame k about its origin). The external wrench is the one the environment
exerts on the tool point, in base coordinates.
"""
import numpy as np

from .kinematics import fk_frames, mdh

FRICTION_SMOOTHING_VELOCITY = 1e-3  # [rad/s]
FRICTION_REFERENCE_TEMPERATURE = 25.0  # [deg C]


def links_from_form0(P, tool_mass=0.0, tool_centre=(0.0, 0.0, 0.0)):
    """[(m, h = m c, I about the origin)] per link; the payload (point mass, no own inertia at its
    centre) is added to the last link, whose frame is the flange."""
    out = []
    for k in range(6):
        m, hx, hy, hz, XX, XY, XZ, YY, YZ, ZZ = P[1 + 10 * k:11 + 10 * k]
        out.append([m, np.array([hx, hy, hz]),
                    np.array([[XX, XY, XZ], [XY, YY, YZ], [XZ, YZ, ZZ]])])
    if tool_mass:
        c = np.asarray(tool_centre, float)
        out[5][0] += tool_mass
        out[5][1] = out[5][1] + tool_mass * c
        out[5][2] = out[5][2] + tool_mass * (c @ c * np.eye(3) - np.outer(c, c))
    return out


def rnea(dh, links, q, qd, qdd, g=(0.0, 0.0, -9.81), armature=np.zeros(6), tool_point=None,
         f_ext_base=None):
    """Joint torques that produce qdd at (q, qd), with the wrench f_ext_base = (f, m about the
    tool point) of the environment on the tool point (tool_point: its position in the flange)."""
    A = [mdh(dh["alpha"][i], dh["a"][i], dh["theta"][i] + q[i], dh["d"][i]) for i in range(6)]
    z = np.array([0.0, 0.0, 1.0])
    w = np.zeros(3)
    wd = np.zeros(3)
    acc = -np.asarray(g, float)
    F_link, N_link = [], []
    for i in range(6):
        R, p = A[i][:3, :3], A[i][:3, 3]
        acc = R.T @ (acc + np.cross(wd, p) + np.cross(w, np.cross(w, p)))
        wi = R.T @ w
        wd = R.T @ wd + np.cross(wi, qd[i] * z) + qdd[i] * z
        w = wi + qd[i] * z
        m, h, I = links[i]
        F_link.append(m * acc + np.cross(wd, h) + np.cross(w, np.cross(w, h)))
        N_link.append(I @ wd + np.cross(w, I @ w) + np.cross(h, acc))
    F = np.zeros(3)
    N = np.zeros(3)
    if f_ext_base is not None:
        R_base_flange = fk_frames(dh, q)[6][:3, :3]
        f = R_base_flange.T @ np.asarray(f_ext_base[:3], float)
        m = R_base_flange.T @ np.asarray(f_ext_base[3:], float)
        r = np.zeros(3) if tool_point is None else np.asarray(tool_point, float)
        F = -f  # the arm has to push back
        N = -(m + np.cross(r, f))
    tau = np.zeros(6)
    for i in reversed(range(6)):
        if i < 5:
            R, p = A[i + 1][:3, :3], A[i + 1][:3, 3]
            F = R @ F
            N = R @ N + np.cross(p, F)
        F = F_link[i] + F
        N = N_link[i] + N
        tau[i] = N[2] + armature[i] * qdd[i]
    return tau


def mass_matrix(dh, links, q, armature=np.zeros(6)):
    return np.column_stack([rnea(dh, links, q, np.zeros(6), e, g=(0, 0, 0), armature=armature)
                            for e in np.eye(6)])


def vtl_friction(p, v, T, L):
    """The documented VTL law, parameters (Fs, Fc, Vs, Miu, Fv0, Fv1, Fv2, Fv3, Ft1, Ft2, Ft3,
    c1, c2); v [rad/s], T [deg C], L load torque [N m]."""
    Fs, Fc, Vs, Miu, Fv0, Fv1, Fv2, Fv3, Ft1, Ft2, Ft3, c1, c2 = p
    s = np.tanh(v / FRICTION_SMOOTHING_VELOCITY)
    av = abs(v)
    stribeck = (Fc + (Fs - Fc) * np.exp(-(av / Vs) ** Miu)) * s
    viscous = (Fv0 + Fv1 * av + Fv2 * av ** 2 + Fv3 * av ** 3) * s
    Tr = FRICTION_REFERENCE_TEMPERATURE
    kC = max(0.0, 1.0 + Ft2 * (T - Tr))
    kV = max(0.0, 1.0 - Ft1 + Ft1 * np.exp(Ft3 * (1.0 / (T + 273.15) - 1.0 / (Tr + 273.15))))
    kL = max(0.0, c1 + c2 * np.sign(L) * s)
    return kC * stribeck + kV * viscous + kL * abs(L) * s


def jacobian_tool(dh, q, tool_point=np.zeros(3)):
    """Geometric Jacobian of the tool point in the base frame, rows v then w."""
    Ts = fk_frames(dh, q)
    pe = (Ts[6] @ np.append(tool_point, 1.0))[:3]
    J = np.zeros((6, 6))
    for i in range(6):
        z, p = Ts[i + 1][:3, 2], Ts[i + 1][:3, 3]
        J[:3, i] = np.cross(z, pe - p)
        J[3:, i] = z
    return J
