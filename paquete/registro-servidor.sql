-- The office register of TPX Cupones on a PostgreSQL server, for an administrator who creates it
-- by hand (the program does the same with "tpx registro servidor" when its role may create tables).
-- Run it as the database's owner, in the office's database:
--   createdb -O tpx_admin tpx
--   psql -v ON_ERROR_STOP=1 -d tpx -f registro-servidor.sql
-- Then give each clerk's login the clerks' role:
--   CREATE ROLE ana LOGIN IN ROLE tpx_mostrador;   (password in the clerk's ~/.pgpass)
-- The clerks' role may add and read rows, never change or remove one.
BEGIN;
SELECT pg_advisory_xact_lock(74797);

-- Version 1: the register and its version.
CREATE TABLE tpx_esquema (version integer NOT NULL);
INSERT INTO tpx_esquema (version) VALUES (0);
CREATE TABLE tpx_historial (
  id text PRIMARY KEY CHECK (id ~ '^[0-9a-f]{32}$'),
  llegada timestamptz NOT NULL DEFAULT clock_timestamp(),
  momento timestamptz NOT NULL,
  usuario text NOT NULL,
  maquina text NOT NULL,
  ley integer NOT NULL,
  presentacion bigint NOT NULL,
  cuota bigint NOT NULL,
  copia text NOT NULL,
  via text NOT NULL,
  impresora text,
  trabajo integer,
  archivo text,
  total bigint NOT NULL,
  vencimiento date,
  interes boolean NOT NULL,
  linea_pago text NOT NULL
);
CREATE INDEX tpx_historial_cuota ON tpx_historial (ley, presentacion, cuota, llegada, id);
CREATE INDEX tpx_historial_llegada ON tpx_historial (llegada, id);

-- Version 2: a coupon brought to the counter is looked up by its payment line.
CREATE INDEX tpx_historial_linea_pago ON tpx_historial (linea_pago);

-- The clerks' role.
DO $$ BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'tpx_mostrador') THEN
    CREATE ROLE tpx_mostrador NOLOGIN;
  END IF;
END $$;
GRANT SELECT ON tpx_esquema TO tpx_mostrador;
GRANT SELECT, INSERT ON tpx_historial TO tpx_mostrador;

UPDATE tpx_esquema SET version = 2;
COMMIT;
