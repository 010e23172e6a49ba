-- The production schema as far as the workstation uses it: the device rows,
-- their history and the copies of the verification records. cp1251 tables,
-- as on the maker's server: texts must arrive as Windows-1251.
DROP DATABASE IF EXISTS zr3;
CREATE DATABASE zr3 CHARACTER SET cp1251 COLLATE cp1251_general_ci;

CREATE TABLE zr3.adevices (
  id INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  manufactureid INT NULL,
  serial_plata VARCHAR(32) NULL,
  devtype INT NULL,
  model INT NULL,
  crcsw INT NULL,
  hw INT NULL,
  hwi INT NULL,
  sw INT NULL,
  swi INT NULL,
  feature INT NULL,
  battery INT NULL,
  makedate DATETIME NULL,
  created DATETIME NULL,
  eml VARCHAR(64) NULL,
  serial INT NULL,
  interface1 INT NULL,
  interface2 INT NULL,
  sd_card INT NULL,
  power INT NULL,
  location INT NULL,
  verified INT NULL,
  verify DATETIME NULL,
  packed DATETIME NULL,
  shipped DATETIME NULL,
  comment VARCHAR(512) NULL,
  updated DATETIME NULL,
  KEY serial (serial)
) ENGINE=InnoDB DEFAULT CHARSET=cp1251;

CREATE TABLE zr3.ahistory LIKE zr3.adevices;

CREATE TABLE zr3.vestora (
  id INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  serial INT UNSIGNED NULL,
  date DATETIME NULL,
  mdbdate DATETIME NULL,
  poveritel VARCHAR(100) NULL,
  mode INT UNSIGNED NULL,
  version TEXT NULL,
  a1 TEXT NULL,
  a2 TEXT NULL,
  c1 TEXT NULL,
  c2 TEXT NULL,
  printdate DATETIME NULL,
  kalibr TEXT NULL,
  kalibrdatalen INT UNSIGNED NULL,
  kalibrcrc INT UNSIGNED NULL,
  ext_temp FLOAT NULL,
  ext_pres FLOAT NULL,
  ext_hum FLOAT NULL,
  manufacturer VARCHAR(32) NULL,
  stateregister VARCHAR(32) NULL,
  engineer VARCHAR(32) NULL,
  periodical INT UNSIGNED NULL,
  produced DATETIME NULL,
  KEY serial (serial)
) ENGINE=InnoDB DEFAULT CHARSET=cp1251;
